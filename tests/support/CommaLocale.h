#pragma once

#include <QLocale>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace zelk::test {

// The whole process under a German locale, as Qt sets it at start-up from
// the environment (LC_ALL=de_DE.UTF-8); scripts/setup generates it.
class CommaLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
            << "the locale de_DE.UTF-8 is missing: run scripts/setup";
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        char probe[8];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        ASSERT_STREQ(probe, "0,5"); // the C library really writes a comma now
    }
    void TearDown() override {
        std::setlocale(LC_ALL, saved_.c_str());
        QLocale::setDefault(QLocale::c());
    }

private:
    std::string saved_;
};

} // namespace zelk::test
