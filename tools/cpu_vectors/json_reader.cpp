/*
 * Turns JSON text into a tree of JsonValue nodes by recursive descent and looks up members in it.
 * json_parse starts parseValue at depth 0, which picks a reader by the next character and calls
 * itself for nested values. The readers share the offset pos, moved past whatever they consume,
 * and error, which keeps the first failure while false travels back up the calls.
 */
#include "json_reader.h"

#include <cstdlib>

// Searches in file order, so the first of two members with the same name wins. The pointer refers
// into this value and lasts only while members is unchanged.
const JsonValue *JsonValue::get(const std::string &key) const {
  if (kind != kObject) return nullptr;
  for (const auto &m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

namespace {

// Nesting limit: the vector files need 4 levels; anything deeper is bad input.
constexpr int kMaxDepth = 64;

struct Parser {
  const std::string &s;
  size_t pos = 0;
  std::string error;

  // Always returns false so that callers can fail in one statement. The first message is kept.
  bool fail(const char *what) {
    if (error.empty()) error = std::string(what) + " at offset " + std::to_string(pos);
    return false;
  }
  void skipWs() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) pos++;
  }
  bool literal(const char *word) {
    size_t n = 0;
    while (word[n]) n++;
    // A text that ends early is a mismatch too: "tru" is refused. Letters after the word are left
    // for the caller to reject.
    if (s.compare(pos, n, word) != 0) return fail("unknown literal");
    pos += n;
    return true;
  }
  // The caller has already seen the opening quote at pos. On success pos is just past the closing
  // one.
  bool parseString(std::string &out) {
    pos++;  // opening quote
    while (pos < s.size()) {
      char ch = s[pos++];
      if (ch == '"') return true;
      if (ch == '\\') {
        // Leaves the while loop, so a text ending in a backslash is reported as unterminated.
        if (pos >= s.size()) break;
        char esc = s[pos++];
        switch (esc) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            if (pos + 4 > s.size()) return fail("short \\u escape");
            unsigned cp = unsigned(std::strtoul(s.substr(pos, 4).c_str(), nullptr, 16));
            pos += 4;
            // Names in the vector files are ASCII; keep other code points as '?'.
            out += cp < 0x80 ? char(cp) : '?';
            break;
          }
          default: return fail("bad escape");
        }
      } else {
        out += ch;
      }
    }
    return fail("unterminated string");
  }
  bool parseNumber(double &out) {
    size_t start = pos;
    if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) pos++;
    // Gathers loosely and lets strtod judge: "1-2" is taken whole, strtod stops after the 1, and
    // the number is refused.
    while (pos < s.size() && ((s[pos] >= '0' && s[pos] <= '9') || s[pos] == '.' || s[pos] == 'e' || s[pos] == 'E' ||
                              s[pos] == '-' || s[pos] == '+'))
      pos++;
    std::string tok = s.substr(start, pos - start);
    char *end = nullptr;
    out = std::strtod(tok.c_str(), &end);
    if (tok.empty() || end != tok.c_str() + tok.size()) {
      // Goes back so that the reported offset is the start of the number.
      pos = start;
      return fail("bad number");
    }
    return true;
  }
  // v must be freshly made, because elements are appended to it and "false" relies on the default
  // boolean.
  bool parseValue(JsonValue &v, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    skipWs();
    if (pos >= s.size()) return fail("unexpected end");
    char ch = s[pos];
    if (ch == '{') {
      v.kind = JsonValue::kObject;
      pos++;
      skipWs();
      if (pos < s.size() && s[pos] == '}') {
        pos++;
        return true;
      }
      for (;;) {
        skipWs();
        if (pos >= s.size() || s[pos] != '"') return fail("expected member name");
        std::string key;
        if (!parseString(key)) return false;
        skipWs();
        if (pos >= s.size() || s[pos] != ':') return fail("expected ':'");
        pos++;
        // The member is added first and parsed in place. The reference stays valid because the
        // nested call grows only the new value's own vectors.
        v.members.emplace_back(std::move(key), JsonValue{});
        if (!parseValue(v.members.back().second, depth + 1)) return false;
        skipWs();
        // A comma must be followed by another name, so {"a":1,} fails.
        if (pos < s.size() && s[pos] == ',') {
          pos++;
          continue;
        }
        if (pos < s.size() && s[pos] == '}') {
          pos++;
          return true;
        }
        return fail("expected ',' or '}'");
      }
    }
    if (ch == '[') {
      v.kind = JsonValue::kArray;
      pos++;
      skipWs();
      if (pos < s.size() && s[pos] == ']') {
        pos++;
        return true;
      }
      for (;;) {
        v.items.emplace_back();
        if (!parseValue(v.items.back(), depth + 1)) return false;
        skipWs();
        if (pos < s.size() && s[pos] == ',') {
          pos++;
          continue;
        }
        if (pos < s.size() && s[pos] == ']') {
          pos++;
          return true;
        }
        return fail("expected ',' or ']'");
      }
    }
    if (ch == '"') {
      v.kind = JsonValue::kString;
      return parseString(v.text);
    }
    if (ch == 't') {
      v.kind = JsonValue::kBool;
      v.boolean = true;
      return literal("true");
    }
    if (ch == 'f') {
      v.kind = JsonValue::kBool;
      return literal("false");
    }
    if (ch == 'n') {
      v.kind = JsonValue::kNull;
      return literal("null");
    }
    // Any other character lands here too, and parseNumber rejects it as a bad number.
    v.kind = JsonValue::kNumber;
    return parseNumber(v.number);
  }
};

}  // namespace

bool json_parse(const std::string &text, JsonValue &out, std::string &error) {
  Parser p{text, 0, {}};
  out = JsonValue{};
  if (!p.parseValue(out, 0)) {
    error = p.error;
    return false;
  }
  p.skipWs();
  // Only blanks may follow the value: "[] x" fails at offset 3, with out already filled.
  if (p.pos != text.size()) {
    error = "trailing data at offset " + std::to_string(p.pos);
    return false;
  }
  return true;
}
