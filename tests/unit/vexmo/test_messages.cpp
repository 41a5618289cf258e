// SPDX-License-Identifier: MIT
// What vexmo says about a result: the library's words, advice given once, no API names.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "messages.h"
#include "vexmoint.h"

namespace {

size_t count_of(const std::string &text, const std::string &phrase) {
    size_t n = 0;
    for (size_t at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at + 1))
        ++n;
    return n;
}

TEST(explain, names_no_api_function) {
    const std::regex api_name("\\b(vexmo|vexmolog|MXX|M17|M21|comm)_[a-z_]+");
    for (int32_t code = VEXMO_LINK_ERR_REFUSED; code <= VEXMO_LINK_ERR_HANDLE; ++code)
        EXPECT_FALSE(std::regex_search(vexmo::explain(code), api_name))
            << code << ": " << vexmo::explain(code);
    for (int32_t code : {VEXMO_OK, VEXMO_REFUSED, VEXMO_NO_ANSWER, MXX_ERR_ARGUMENT,
                         MXX_ERR_ANSWER_TOO_LONG, MXX_ERR_ANSWER_SIZE, MXX_ERR_NOT_IDENTIFIED})
        EXPECT_FALSE(std::regex_search(vexmo::explain(code), api_name))
            << code << ": " << vexmo::explain(code);
}

// Each remedy of the texts that used to repeat theirs, said exactly once.
TEST(explain, gives_each_advice_once) {
    const struct {
        int32_t code;
        const char *phrase;
    } cases[] = {
#ifndef _WIN32
        {VEXMO_LINK_ERR_PERMISSION, "60-vexmoint.rules"},
        {VEXMO_LINK_ERR_PERMISSION, "dialout"},
#endif
        {VEXMO_LINK_ERR_BUSY, "close"},
        {VEXMO_NO_ANSWER, "switched on"},
        {VEXMO_LINK_ERR_REFUSED, "connection refused"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(count_of(vexmo::explain(c.code), c.phrase), 1u)
            << c.code << ": " << vexmo::explain(c.code);
}

} // namespace
