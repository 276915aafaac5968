// What the markup reader passes over in silence, named by line; and the line an element
// remembers for the resource reader's messages.
#include "tools/markup_check.h"

#include <gtest/gtest.h>

#include "tools/markup.h"

namespace brova {
namespace {

// MarkupStructureProblem gives an empty string when nothing is wrong, and otherwise "line N: "
// followed by the first problem. An unclosed element is named at the line where it opened, and a
// ">" inside a quoted value does not end its tag.
TEST(MarkupCheck, NamesTheLineOfTheFirstProblem) {
  struct Case {
    const char* text;
    const char* problem; // empty: none
  };
  const Case cases[] = {
      {"<resourcelist name=\"usr\">\n <class name=\"A\"/>\n</resourcelist>\n", ""},
      {"<resourcelist>\n <generator name=\"$g\" inst_t=\"%22a>b%22\">\n</resourcelist>", ""},
      {"<resourcelist name=\"usr\">\n <resourcelist name=\"gen\">\n</resourcelist>\n",
       "line 1: <resourcelist> is not closed before the end of the file"},
      {"<resourcelist>\n <patterns>\n </gen>\n</resourcelist>",
       "line 3: </gen> closes <patterns> of line 2"},
      {"<resourcelist>\n</resourcelist>\n</resourcelist>\n",
       "line 3: a second element after the first has ended"},
      {"<resourcelist>\n hello\n</resourcelist>", "line 2: text outside any tag: hello"},
      {"<resourcelist>\n <1 2 3>\n</resourcelist>", "line 3: </resourcelist> closes <1> of line 2"},
      {"<resourcelist>\n < >\n</resourcelist>", "line 2: a tag without a name"},
      {"<resourcelist>\n <class name=\"A\"", "line 2: a tag is not closed with >"},
      {"</resourcelist>", "line 1: </resourcelist> closes no element"},
  };
  for (const Case& c : cases) EXPECT_EQ(MarkupStructureProblem(c.text), c.problem) << c.text;
}

TEST(MarkupCheck, ElementsRememberTheirLine) {
  auto root =
      readElement("\r\n<resourcelist>\r\n <a/>\r\n\r\n <b>\r\n  <c/>\r\n </b>\r\n</resourcelist>");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->line, 2);
  const auto& items = *root->getSubItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->line, 3);
  EXPECT_EQ(items[1]->line, 5);
  EXPECT_EQ((*items[1]->getSubItems())[0]->line, 6);
}

} // namespace
} // namespace brova
