// Bodies the update server might send for the version record, with the version each
// one yields (nothing: not a record). Shared by the reader's table and the HTTPS table.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane::net::testing {

struct RecordCase {
  std::string name;
  std::string body;
  std::optional<std::string> version;
};

inline std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + "0" + std::string(depth, ']');
}

inline std::vector<RecordCase> record_cases() {
  using namespace std::string_literals;
  const auto no = std::nullopt;
  return {
      {"only member", R"({"latest_version":"2.4.1"})", "2.4.1"},
      {"further member skipped", R"({"latest_version":"2.4.1","notes":[1,{"a":null,"b":[true,false]}]})", "2.4.1"},
      {"nested name of the same spelling skipped", R"({"x":{"latest_version":5},"latest_version":"2.4.1"})", "2.4.1"},
      {"duplicate names elsewhere allowed", R"({"a":1,"a":2,"latest_version":"7"})", "7"},
      {"one-element array", R"(["2.4.1"])", "2.4.1"},
      {"empty version", R"({"latest_version":""})", ""},
      {"blanks kept", R"({"latest_version":" 2.4.1 "})", " 2.4.1 "},
      {"escapes and non-ASCII", R"({"latest_version":"v\u00e9 \"2\"\n\ud83d\ude00 \/ ü"})",
       "v\u00e9 \"2\"\n\U0001F600 / \u00fc"},
      {"escaped member name", R"({"latest\u005fversion":"3"})", "3"},
      {"the four whitespace characters", " \t\r\n{ \"latest_version\" :\t\"1\" }\r\n\t ", "1"},
      {"line break and spaces after", "{\"latest_version\":\"2.4.1\"}\n   ", "2.4.1"},
      {"deep nesting in a skipped member", "{\"deep\":" + nested_arrays(20000) + ",\"latest_version\":\"5\"}", "5"},
      // Within the 1 MiB that the version check reads.
      {"skipped number beyond a double", R"({"latest_version":"2.4.1","size":1e400})", "2.4.1"},
      {"skipped numbers beyond a double, in an array and negative", R"({"a":[-1E+400,2e99999],"latest_version":"8"})",
       "8"},
      {"huge skipped string", "{\"pad\":\"" + std::string((1 << 20) - 64, 'x') + "\",\"latest_version\":\"6\"}", "6"},

      {"empty body", "", no},
      {"only whitespace", " \n", no},
      {"empty object", "{}", no},
      {"name differs in case", R"({"Latest_Version":"1"})", no},
      {"number value", R"({"latest_version":1})", no},
      {"null value", R"({"latest_version":null})", no},
      {"array value", R"({"latest_version":["1"]})", no},
      {"object value", R"({"latest_version":{"v":"1"}})", no},
      {"name twice, both strings", R"({"latest_version":"1","latest_version":"1"})", no},
      {"empty array", "[]", no},
      {"two strings", R"(["1","2"])", no},
      {"comma after the element", R"(["1",])", no},
      {"number element", "[1]", no},
      {"nested array element", R"([["1"]])", no},
      {"top-level string", R"("2.4.1")", no},
      {"top-level number", "2", no},
      {"top-level true", "true", no},
      {"top-level null", "null", no},
      {"other character after", "{\"latest_version\":\"1\"}\nx", no},
      {"second value after", R"({"latest_version":"1"}{})", no},
      {"NUL after", "{\"latest_version\":\"1\"}\0"s, no},
      {"byte-order mark", "\xEF\xBB\xBF{\"latest_version\":\"1\"}", no},
      {"form feed is no whitespace", "\f{\"latest_version\":\"1\"}", no},
      {"no-break space is no whitespace", "\xC2\xA0{\"latest_version\":\"1\"}", no},
      {"comment", "{\"latest_version\":\"1\"} // x", no},
      {"invalid UTF-8 in the version", "{\"latest_version\":\"\xFF\"}", no},
      {"overlong UTF-8 in a skipped member", "{\"a\":\"\xC0\xAF\",\"latest_version\":\"1\"}", no},
      {"encoded surrogate in the version", "{\"latest_version\":\"\xED\xA0\x80\"}", no},
      {"lone surrogate escape", R"({"latest_version":"\ud800"})", no},
      {"raw control character", "{\"latest_version\":\"a\tb\"}", no},
      {"malformed skipped member", R"({"latest_version":"1","x":[1,]})", no},
      {"number beyond a double as the version", R"({"latest_version":1e400})", no},
      {"malformed number beyond a double", R"({"latest_version":"1","x":01e400})", no},
      // What follows or precedes the number must not join the 0 it is read as.
      {"a fraction after a number beyond a double", R"({"latest_version":"1","x":1e400.5})", no},
      {"a second minus before a number beyond a double", R"({"latest_version":"1","x":--1e400})", no},
      {"leading zero in a skipped member", R"({"latest_version":"1","x":01})", no},
      {"single quotes", "{'latest_version':'1'}", no},
      {"NaN literal", R"({"latest_version":"1","x":NaN})", no},
      {"unclosed object", R"({"latest_version":"1")", no},
      {"HTML page", "<html><body><h1>500 Internal Server Error</h1></body></html>", no},
  };
}

}  // namespace quorvane::net::testing
