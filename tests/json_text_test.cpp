#include "JsonText.h"
#include "JsonWriter.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <string>

namespace qvm::web {
namespace {

// The backups and the commands' JSON were written by Boost.JSON before the
// program had one writer of its own: every byte, alone and among others,
// still comes out as Boost.JSON writes it.
TEST(JsonString, WritesEveryByteAsBoostJsonDoes) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(JsonString(one), boost::json::serialize(boost::json::string(one))) << "byte " << byte;
        all += one;
    }
    for (const std::string& text :
         {all, std::string("21.5 °C"), std::string("a \"quoted\" \\ path\r\n"), std::string("<b>&</b>"), std::string()})
        EXPECT_EQ(JsonString(text), boost::json::serialize(boost::json::string(text)));
}

// Commas go between members and elements, never after an opening bracket
// or a key; numbers are written whole where they are whole.
TEST(JsonWriter, PlacesTheCommasItself) {
    JsonWriter out;
    out.Open('{');
    out.Key("list");
    out.Open('[');
    out.Number(1);
    out.Number(-2.5);
    out.Open('{');
    out.Close('}');
    out.Close(']');
    out.Member("text", "a\"b");
    out.Key("none");
    out.Null();
    out.Key("raw");
    out.Raw("[true]");
    out.Key("yes");
    out.Bool(true);
    out.Close('}');
    EXPECT_EQ(out.text, R"({"list":[1,-2.5,{}],"text":"a\"b","none":null,"raw":[true],"yes":true})");
}

} // namespace
} // namespace qvm::web
