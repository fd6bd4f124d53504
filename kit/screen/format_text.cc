/*
 * Walks the format text once from left to right, gathering literal characters and converted
 * arguments in one run. The run goes to the sink before each colour change, so text and colours
 * arrive in the order written. Converted text is not scanned again, which is why a backquote or
 * "@" inside an argument cannot change the colour.
 */
#include "kit/screen/format_text.h"

#include <string>

namespace kit {
namespace {

struct Conversion {
  bool left = false, zero = false;
  // A precision of -1 means none was given; "%.s" gives 0 instead, which cuts the text to nothing.
  int width = 0, precision = -1;
  char conversion = 0;
};

// Reads a conversion after its "%"; `i` ends just past it. False when the
// text does not hold a complete conversion (it is then printed as written).
bool parseConversion(std::string_view f, std::size_t& i, Conversion& conv) {
  std::size_t k = i;
  for (; k < f.size() && (f[k] == '-' || f[k] == '0' || f[k] == ' ' || f[k] == '+'); ++k) {
    if (f[k] == '-') conv.left = true;
    if (f[k] == '0') conv.zero = true;
  }
  // Caps keep a hostile or mistyped width from asking for gigabytes.
  for (; k < f.size() && f[k] >= '0' && f[k] <= '9'; ++k)
    if (conv.width < 1000) conv.width = conv.width * 10 + (f[k] - '0');
  if (k < f.size() && f[k] == '.') {
    conv.precision = 0;
    for (++k; k < f.size() && f[k] >= '0' && f[k] <= '9'; ++k)
      if (conv.precision < 1000) conv.precision = conv.precision * 10 + (f[k] - '0');
  }
  while (k < f.size() && (f[k] == 'l' || f[k] == 'h')) ++k;
  if (k >= f.size()) return false;
  conv.conversion = f[k];
  i = k + 1;
  return std::string_view("sdiuxXc").find(conv.conversion) != std::string_view::npos;
}

std::string numberText(const Conversion& conv, long long n) {
  if (conv.conversion == 'x' || conv.conversion == 'X') {
    static const char* digits[2] = {"0123456789abcdef", "0123456789ABCDEF"};
    const char* d = digits[conv.conversion == 'X'];
    // Negative numbers show as their 64-bit two's complement: -1 gives sixteen f digits.
    auto u = static_cast<unsigned long long>(n);
    std::string s;
    // The body runs at least once, so 0 comes out as "0".
    do {
      s.insert(s.begin(), d[u % 16]);
      u /= 16;
    } while (u);
    return s;
  }
  return std::to_string(n);
}

std::string convert(const Conversion& conv, const FormatArg* arg) {
  std::string s;
  if (arg) {
    if (conv.conversion == 'c') {
      s = std::string(1, arg->kind == FormatArg::Number ? static_cast<char>(arg->number) : arg->ch);
    } else if (conv.conversion == 's') {
      s = arg->kind == FormatArg::Text ? std::string(arg->text)
          : arg->kind == FormatArg::Char ? std::string(1, arg->ch)
                                         : std::to_string(arg->number);
      if (conv.precision >= 0 && s.size() > static_cast<std::size_t>(conv.precision))
        s.resize(conv.precision);
    } else {
      // A character goes through unsigned char so that PC characters from 128 up give 128 to 255,
      // not a negative number; text counts as 0.
      long long n = arg->kind == FormatArg::Number ? arg->number
                    : arg->kind == FormatArg::Char ? static_cast<unsigned char>(arg->ch)
                                                   : 0;
      s = numberText(conv, n);
    }
  }
  if (s.size() < static_cast<std::size_t>(conv.width)) {
    const std::size_t pad = conv.width - s.size();
    if (conv.left) {
      s.append(pad, ' ');
    } else if (conv.zero && conv.conversion != 's' && conv.conversion != 'c') {
      // Zeros go after the sign: -42 under "%05d" becomes "-0042".
      std::size_t at = (!s.empty() && s[0] == '-') ? 1 : 0;
      s.insert(at, pad, '0');
    } else {
      s.insert(0, pad, ' ');
    }
  }
  return s;
}

}  // namespace

void formatText(std::string_view f, std::span<const FormatArg> args, bool atEscape,
                PrintSink& sink) {
  std::size_t next = 0;  // next argument
  std::string run;       // literal text not yet handed to the sink
  auto flush = [&] {
    if (!run.empty()) sink.text(run);
    run.clear();
  };
  for (std::size_t i = 0; i < f.size();) {
    const char c = f[i];
    if (c == '`') {
      const std::size_t close = f.find('`', i + 1);
      // A backquote with no partner falls through and is printed as itself.
      if (close != std::string_view::npos) {
        flush();
        sink.colour(colourFromWords(f.substr(i + 1, close - i - 1)));
        i = close + 1;
        continue;
      }
    } else if (c == '@' && atEscape && i + 1 < f.size()) {
      flush();
      sink.colour(static_cast<unsigned char>(f[i + 1]));
      // Skips the attribute byte too, so a "%" or backquote used as an attribute is not read as
      // format text.
      i += 2;
      continue;
    } else if (c == '%' && i + 1 < f.size()) {
      if (f[i + 1] == '%') {
        run += '%';
        i += 2;
        continue;
      }
      Conversion conv;
      // Parsing moves a copy, so after a failure `i` still stands on the "%", which is printed
      // before the scan resumes right behind it.
      std::size_t k = i + 1;
      if (parseConversion(f, k, conv)) {
        run += convert(conv, next < args.size() ? &args[next] : nullptr);
        ++next;
        i = k;
        continue;
      }
    }
    run += c;
    ++i;
  }
  flush();
}

}  // namespace kit
