// JSON as the program writes it, without Qt: the indented form of a profile and the one-line
// form, with the escapes and number forms files and scripts have always seen.
#include "factoryblock.h"
#include "jsontext.h"
#include "presence.h"
#include "profileexport.h"

#include <gtest/gtest.h>

using namespace servoprog;

namespace {

// The first two name bytes become a tab and a quote. In the profile, the tab is gone from the
// trimmed name and the quote is escaped as \". raw is the whole block as lower-case hex. Keys come
// out in alphabetical order, the indent is four spaces, and the text ends with a newline.
TEST(JsonText, AKind4ProfileAsAFileHoldsIt) {
    ServoParams block = factoryBlock(KindSecond);
    block[ParamOffset::ServoName] = '\t';
    block[ParamOffset::ServoName + 1] = '"';
    EXPECT_EQ(jsonText(exportProfile(block, 4), JsonStyle::Indented),
              "{\n"
              "    \"format\": \"servoprog-profile\",\n"
              "    \"kind\": 4,\n"
              "    \"raw\": \"3bd00bf6b4b48000000000c8400000eb00ffffff000000000000000000000000"
              "0000000000c00000c800c800c80000000305150000990e66314966000000000009225256"
              "4f2a2a2a0000000000000000000000000000000000000000000000\",\n"
              "    \"settings\": {\n"
              "        \"inversion\": false,\n"
              "        \"manufactured\": \"2021-05-03\",\n"
              "        \"name\": \"\\\"RVO\",\n"
              "        \"proptlSeconds\": 1.4,\n"
              "        \"pwmPercent\": 100\n"
              "    },\n"
              "    \"version\": 1\n"
              "}\n");
}

TEST(JsonText, OneLineEscapesAndNumbers) {
    const nlohmann::json document = {
        {"b", {1, 2.5, 100.0, -0.5, 0.1}},
        {"a", "\x01\x1f\n\\\xC3\xA9"},
        {"c", nlohmann::json::object()},
        {"d", {true, nullptr}},
    };
    EXPECT_EQ(jsonText(document, JsonStyle::Compact),
              R"({"a":"\u0001\u001f\n\\)"
              "\xC3\xA9"
              R"(","b":[1,2.5,100,-0.5,0.1],"c":{},"d":[true,null]})");
    EXPECT_EQ(jsonText(nlohmann::json::object(), JsonStyle::Indented), "{\n}\n");
}

} // namespace
