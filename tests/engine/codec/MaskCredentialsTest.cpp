#include "engine/codec/MaskCredentials.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string masked(const std::string &text, std::size_t capacity = 1024)
{
    std::string out(capacity, '#');
    const std::size_t length = codec::detail::maskCredentials(text.c_str(), out.data(), capacity);
    EXPECT_EQ(out[length], '\0');
    return out.substr(0, length);
}

TEST(MaskCredentials, SecretsInLogLines)
{
    struct Case
    {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"Opening 'srt://user:s3cret@venue.example:9000' for reading",
         "Opening 'srt://***@venue.example:9000' for reading"},
        {"rtmp://ingest.example/live?key=abc123&x=1", "rtmp://ingest.example/live?key=***&x=1"},
        {"srt://h:1?mode=caller&passphrase=very-long-pass&latency=20",
         "srt://h:1?mode=caller&passphrase=***&latency=20"},
        {"[tcp @ 0x55] url 'rtsp://cam:pw@10.0.0.2/s?password=q' failed",
         "[tcp @ 0x55] url 'rtsp://***@10.0.0.2/s?password=***' failed"},
        {"PASSWORD=hunter2 next", "PASSWORD=*** next"},
        {"Passphrase=abc\tKey=def", "Passphrase=***\tKey=***"},
        {"option \"key=secret\" ignored", "option \"key=***\" ignored"},
        {"decryption_key=00112233", "decryption_key=***"},
        {"http://a:b@c@host.example/path", "http://***@host.example/path"},
        {"srt://:only-a-password@host", "srt://***@host"},
        {"https://token@host/x", "https://***@host/x"},
        {"two http://u:p@a/ and ftp://v:q@b", "two http://***@a/ and ftp://***@b"},
        {"http://host/path@not-user", "http://host/path@not-user"},
        {"http://host?x=1@2", "http://host?x=1@2"},
        {"mail a@b.example about it", "mail a@b.example about it"},
        {"empty key= stays", "empty key= stays"},
        {"pbkeylen=16 keyframe=1", "pbkeylen=16 keyframe=1"},
        {"://", "://"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(masked(c.in), c.out) << c.in;
}

TEST(MaskCredentials, ACutResultNeverShowsTheSecret)
{
    EXPECT_EQ(masked("abcdefghij", 8), "abcdefg");
    for (std::size_t capacity = 1; capacity < 40; ++capacity) {
        const std::string out = masked("srt://u:topsecret@h?passphrase=topsecret", capacity);
        EXPECT_EQ(out.find("top"), std::string::npos) << capacity;
        EXPECT_LT(out.size(), capacity);
    }
}

TEST(MaskCredentials, NullTextGivesAnEmptyResult)
{
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(codec::detail::maskCredentials(nullptr, out, sizeof out), 0u);
    EXPECT_EQ(out[0], '\0');
}

} // namespace
