/*
 * Reads a `param` element's `value` attribute into `text` after the base fields, and saves both as
 * one `param` line.
 */
#include "resources/param.h"

#include "tools/markup.h"

namespace brova {

void TfParam::readFrom(const TSGML& element, const std::string& baseDir) {
  TResource::readFrom(element, baseDir);
  text = element.getAttr("value");
}

void TfParam::save(std::vector<std::string>& lines, const std::string& indent) {
  lines.push_back(indent + ElementLine("param", {{"name", name}, {"value", text}}));
}

} // namespace brova
