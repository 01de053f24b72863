#include "platform/code_page.h"

#include <langinfo.h>

#include <array>
#include <clocale>
#include <cstring>

namespace platform {
namespace {

// Code page 437, characters 128 to 255, one row of sixteen per line.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80: Ç ü é â ä à å ç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88: ê ë è ï î ì Ä Å
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90: É æ Æ ô ö ò û ù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98: ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0: á í ó ú ñ Ñ ª º
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8: ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0: shades, box lines
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8: ┘ ┌ blocks
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0: α ß Γ π Σ σ µ τ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8: Φ Θ Ω δ ∞ φ ε ∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0: ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8: ° ∙ · √ ⁿ ² ■ nbsp
};

// The glyphs of code page 437 for the control characters 0 to 31, as UTF-8.
constexpr std::array<const char*, 32> kControlGlyphs = {
    " ",      "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",  // 00
    "\u25D8", "\u25CB", "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C",  // 08
    "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8",  // 10
    "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC",  // 18
};
constexpr const char* kDeleteGlyph = "\u2302";  // 127

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i], advancing i; nothing when it is malformed.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  int extra;
  char32_t code;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + extra >= text.size()) return std::nullopt;  // cut short
  for (int k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[extra]) return std::nullopt;  // overlong
  i += extra + 1;
  return code;
}

}  // namespace

bool HostUsesUtf8() {
  static const bool utf8 = [] {
    // Ask for the environment's character type without disturbing the rest of the locale.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_CTYPE, "");
    const bool result = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, saved.c_str());
    return result;
  }();
  return utf8;
}

char32_t Cp437ToUnicode(unsigned char c) { return c < 0x80 ? c : kUpperHalf[c - 0x80]; }

std::optional<unsigned char> UnicodeToCp437(char32_t code) {
  if (code < 0x80) return static_cast<unsigned char>(code);
  for (std::size_t k = 0; k < kUpperHalf.size(); ++k) {
    if (kUpperHalf[k] == code) return static_cast<unsigned char>(0x80 + k);
  }
  return std::nullopt;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, Cp437ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string Cp437Glyphs(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += utf8 ? (byte == 0x7F ? kDeleteGlyph : kControlGlyphs[byte]) : "?";
    } else if (byte < 0x80) {
      out += c;
    } else if (utf8) {
      AppendUtf8(out, Cp437ToUnicode(byte));
    } else {
      out += byte < 0xA0 ? '?' : c;
    }
  }
  return out;
}

std::string PrintableName(std::string_view name, bool utf8) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    if (!utf8) {
      const auto byte = static_cast<unsigned char>(name[i++]);
      out += byte < 0x20 || (byte >= 0x7F && byte < 0xA0) ? '?' : static_cast<char>(byte);
      continue;
    }
    const std::size_t start = i;
    const std::optional<char32_t> code = DecodeUtf8(name, i);
    if (!code) {
      out += '?';
      ++i;
    } else if (*code < 0x20 || (*code >= 0x7F && *code < 0xA0)) {
      out += '?';
    } else {
      out.append(name, start, i - start);
    }
  }
  return out;
}

std::string PrintableHostName(std::string_view name, bool localeUtf8) {
  return PrintableName(name, localeUtf8 || IsUtf8(name));
}

std::string PrintableName(std::string_view name) {
  return PrintableHostName(name, HostUsesUtf8());
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!DecodeUtf8(text, i)) return false;
  }
  return true;
}

std::optional<std::string> Utf8ToCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto code = DecodeUtf8(text, i);
    if (!code) return std::nullopt;
    const auto c = UnicodeToCp437(*code);
    if (!c) return std::nullopt;
    out += static_cast<char>(*c);
  }
  return out;
}

std::string ToHost(std::string_view text) {
  return HostUsesUtf8() ? Cp437ToUtf8(text) : std::string(text);
}

std::optional<std::string> FromHost(std::string_view text) {
  if (!HostUsesUtf8()) return std::string(text);
  return Utf8ToCp437(text);
}

}  // namespace platform
