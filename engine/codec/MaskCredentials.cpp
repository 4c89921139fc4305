#include "engine/codec/MaskCredentials.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace codec::detail {
namespace {

constexpr std::string_view kMask = "***";
constexpr std::string_view kSecretNames[] = {"passphrase=", "password=", "key="};

// Bounded writer: drops what does not fit, always leaves room for the NUL.
class Output
{
public:
    Output(char *out, std::size_t capacity)
        : m_out(out)
        , m_limit(capacity - 1)
    {
    }

    void put(char c)
    {
        if (m_length < m_limit)
            m_out[m_length++] = c;
    }

    void put(std::string_view text)
    {
        for (const char c : text)
            put(c);
    }

    std::size_t finish()
    {
        m_out[m_length] = '\0';
        return m_length;
    }

private:
    char *m_out;
    std::size_t m_limit;
    std::size_t m_length = 0;
};

bool isBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool endsValue(char c)
{
    return c == '\0' || c == '&' || c == '\'' || c == '"' || isBlank(c);
}

bool endsAuthority(char c)
{
    return c == '\0' || c == '/' || c == '?' || c == '#' || c == '\'' || c == '"' || isBlank(c);
}

bool startsWithNoCase(const char *text, std::string_view prefix)
{
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (text[i] == '\0')
            return false;
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::size_t maskCredentials(const char *text, char *out, std::size_t capacity)
{
    if (!out || capacity == 0)
        return 0;
    Output output(out, capacity);
    if (!text)
        return output.finish();

    const char *p = text;
    while (*p) {
        if (std::strncmp(p, "://", 3) == 0) {
            output.put("://");
            p += 3;
            // The last '@' before the authority ends: a password may hold
            // an unencoded '@' of its own.
            const char *at = nullptr;
            for (const char *q = p; !endsAuthority(*q); ++q) {
                if (*q == '@')
                    at = q;
            }
            if (at) {
                output.put(kMask);
                p = at;
            }
            continue;
        }
        bool masked = false;
        for (const std::string_view name : kSecretNames) {
            if (!startsWithNoCase(p, name))
                continue;
            output.put(std::string_view(p, name.size()));
            p += name.size();
            const char *valueStart = p;
            while (!endsValue(*p))
                ++p;
            if (p != valueStart)
                output.put(kMask);
            masked = true;
            break;
        }
        if (!masked)
            output.put(*p++);
    }
    return output.finish();
}

} // namespace codec::detail
