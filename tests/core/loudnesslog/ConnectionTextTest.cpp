// The loudness log's database text: whether it carries a password (refused:
// the password file holds it), and the form shown in messages, the
// operational log and boxes, which never holds a secret. Read with libpq's
// own parser, so every spelling libpq accepts is caught.
#include "core/loudnesslog/LogStorage.h"
#include "core/loudnesslog/SqlConnection.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace loudnesslog;

namespace {

struct ConnectionCase {
    const char* name;
    std::string text;
    bool hasPassword;
    std::string shown;  // redactedConnection
    std::string secret; // must appear nowhere in `shown` ("" when none)
};

void PrintTo(const ConnectionCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectionText : public ::testing::TestWithParam<ConnectionCase> {};

constexpr const char* kUnreadable = "(a connection text that cannot be read)";

// The rewritten texts follow libpq's own order of options: user, password,
// dbname, host, port, options, sslpassword.
const ConnectionCase kCases[] = {
    {"uri without password", "postgresql://logger@dbhost/loudness", false,
     "postgresql://logger@dbhost/loudness", ""},
    {"keywords without password", "host=dbhost dbname=loudness", false,
     "host=dbhost dbname=loudness", ""},
    {"sqlite path", "/var/lib/quelvox/Logs/loudness.sqlite", false,
     "/var/lib/quelvox/Logs/loudness.sqlite", ""},
    {"keyword", "host=dbhost password=s3cret", true, "password=*** host=dbhost", "s3cret"},
    {"spaces around equals", "host=dbhost password = s3cret", true, "password=*** host=dbhost",
     "s3cret"},
    {"tab before equals", "password\t=s3cret dbname=loudness", true, "password=*** dbname=loudness",
     "s3cret"},
    {"quoted with space", "host=dbhost password='top s3cret' dbname=loudness", true,
     "password=*** dbname=loudness host=dbhost", "s3cret"},
    {"quoted with escaped quote", "password='it\\'s s3cret' host=dbhost", true,
     "password=*** host=dbhost", "s3cret"},
    {"uri user info", "postgresql://logger:s3cret@dbhost:5433/loudness", true,
     "user=logger password=*** dbname=loudness host=dbhost port=5433", "s3cret"},
    {"uri percent-encoded password", "postgres://logger:s%33cret@dbhost/loudness", true,
     "user=logger password=*** dbname=loudness host=dbhost", "s%33cret"},
    {"uri query", "postgresql://dbhost/loudness?password=s3cret&connect_timeout=3", true,
     "password=*** connect_timeout=3 dbname=loudness host=dbhost", "s3cret"},
    {"uri query keyword percent-encoded", "postgresql://dbhost/loudness?pass%77ord=s3cret", true,
     "password=*** dbname=loudness host=dbhost", "s3cret"},
    // Other values keep their quotes; the key's passphrase is a secret too,
    // though not one the password file could hold, so it is not refused.
    {"other values quoted", "options='-c search_path=a' sslpassword=k3y host=dbhost", false,
     "host=dbhost options='-c search_path=a' sslpassword=***", "k3y"},
    // Texts libpq cannot read: where a secret might be, nothing of the text.
    {"unterminated quote", "host=dbhost password='s3cret", true, kUnreadable, "s3cret"},
    {"password without equals", "password s3cret host=dbhost", true, kUnreadable, "s3cret"},
    {"uri with unknown parameter", "postgresql://logger:s3cret@dbhost/loudness?colour=red", true,
     kUnreadable, "s3cret"},
    {"unreadable without secret", "host=dbhost dbname", false, "host=dbhost dbname", ""},
};

} // namespace

TEST_P(ConnectionText, IsCheckedAndShownWithoutItsSecret) {
    const ConnectionCase& c = GetParam();
    EXPECT_EQ(connectionHasPassword(c.text), c.hasPassword);
    const std::string shown = redactedConnection(c.text);
    EXPECT_EQ(shown, c.shown);
    if (!c.secret.empty())
        EXPECT_EQ(shown.find(c.secret), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionText, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// The refusal to connect says why and shows the text, never the password.
TEST(ConnectionRefusal, NamesThePasswordFileAndHidesThePassword) {
    std::string error;
    EXPECT_EQ(openPostgres("host=/nonexistent password = s3cret", true, error), nullptr);
    EXPECT_NE(error.find("password file"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

// A 10 MB LogDatabase setting once reached the operational log whole. Longer
// than any path or connection text: refused before a library reads it, and
// quoted by its first 64 characters.
TEST(HugeDatabaseSetting, IsRefusedAndQuotedShort) {
    const std::string texts[] = {std::string(4097, 'p'),
                                 "postgresql://dbhost/" + std::string(10 * 1024 * 1024, 'd')};
    for (const std::string& text : texts) {
        const std::string expected = "the log database setting has " + std::to_string(text.size()) +
                                     " characters, more than a path or connection text can "
                                     "have: " +
                                     text.substr(0, 64) + "\xE2\x80\xA6";
        std::string error;
        EXPECT_EQ(openLogConnection(text, "/nonexistent/loudness.sqlite", false, error), nullptr);
        EXPECT_EQ(error, expected);
        error.clear();
        EXPECT_EQ(openLogForReading(text, "/nonexistent/loudness.sqlite", error), nullptr);
        EXPECT_EQ(error, expected);
    }
}
