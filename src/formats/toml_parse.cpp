// The one place the program parses TOML for real: every TOML text is checked with
// toml++ before it is written. The parser reports errors by exception (the tests use
// it the same way, and one program must use one mode of it); none leaves this file.
#include <toml++/toml.h>

#include <string>

#include "formats/toml.h"

namespace orvel {

Status tomlParses(std::string_view text) {
  try {
    (void)toml::parse(text);
    return okStatus();
  } catch (const toml::parse_error& error) {
    const toml::source_position at = error.source().begin;
    return Error{"第 " + std::to_string(at.line) + " 行第 " + std::to_string(at.column) + " 列有误（" +
                 std::string(error.description()) + "）"};
  } catch (const std::exception& error) {
    return Error{std::string("读取失败（") + error.what() + "）"};
  }
}

}  // namespace orvel
