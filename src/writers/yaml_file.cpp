#include "writers/yaml_file.h"

#include "formats/parse_once.h"

namespace orvel {

Result<YamlNodePtr> yamlDocumentFor(std::string_view text, YamlKind kind, std::string_view invalid,
                                    std::string_view wrongRoot, std::string_view beyond) {
  auto fresh = [kind] { return kind == YamlKind::Sequence ? newYamlSequence() : newYamlMapping(); };
  if (text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) return newYamlDocument(fresh());
  bool limit = false;
  Result<YamlNodePtr> doc = parseYAML(text, &limit);
  if (!doc) return wrapError(limit ? beyond : invalid, doc.error());
  if ((*doc)->content.empty()) (*doc)->content.push_back(fresh());
  if (rootOf(*doc)->kind != kind) return Error{std::string(wrongRoot)};
  return doc;
}

YamlNodePtr yamlFirstRoot(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) return nullptr;
  // parseYAML's choice of document, from a parse the readers share.
  Result<std::vector<YamlNodePtr>> docs = parseYAMLStreamShared(text);
  if (!docs) return nullptr;
  for (const YamlNodePtr& doc : *docs)
    if (!doc->content.empty()) return rootOf(doc);
  return nullptr;
}

YamlNodePtr yamlReadRoot(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) return nullptr;
  return yamlDeref(yamlFirstRoot(text));
}

void yamlReplaceOwned(YamlNode& seq, const std::function<bool(const YamlNodePtr&)>& owned,
                      std::vector<YamlNodePtr> fresh) {
  std::string head, foot;
  bool blank = false;
  auto collect = [](std::string& into, const std::string& comment) {
    if (comment.empty()) return;
    if (!into.empty()) into += "\n";
    into += comment;
  };
  std::erase_if(seq.content, [&](const YamlNodePtr& element) {
    if (!owned(element)) return false;
    collect(head, element->headComment);
    collect(foot, element->footComment);
    blank = blank || element->blankLineBefore;
    return true;
  });
  if (!fresh.empty()) {
    fresh.front()->headComment = head;
    fresh.front()->blankLineBefore = blank;
    fresh.back()->footComment = foot;
  }
  for (YamlNodePtr& element : fresh) seq.content.push_back(std::move(element));
}

}  // namespace orvel
