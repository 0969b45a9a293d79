// A small JSON reader for the vector files: objects, arrays, strings,
// numbers, true/false/null. Numbers are kept as doubles (the vector files
// hold integers below 2^24, which doubles represent exactly).
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;                            // array elements
  std::vector<std::pair<std::string, JsonValue>> members;  // object members, in file order

  // Member lookup; null when absent or not an object.
  const JsonValue *get(const std::string &key) const;
  bool isNumber() const { return kind == kNumber; }
  bool isArray() const { return kind == kArray; }
  bool isObject() const { return kind == kObject; }
};

// Parses `text` into `out`. On failure returns false and describes the
// problem (with the byte offset) in `error`.
bool json_parse(const std::string &text, JsonValue &out, std::string &error);
