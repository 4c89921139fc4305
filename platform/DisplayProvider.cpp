#include "platform/DisplayProvider.h"

#include "engine/devices/DisplayIdentity.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <numeric>

namespace devices {

namespace {

constexpr std::int32_t kPlatformRandr = 4;

template <typename T>
struct FreeReply {
    void operator()(T *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

std::string trimmed(std::string text)
{
    const auto notBlank = text.find_last_not_of(" \n\r\t");
    text.erase(notBlank == std::string::npos ? 0 : notBlank + 1);
    const auto first = text.find_first_not_of(" \n\r\t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

xcb_atom_t edidAtom(xcb_connection_t *connection)
{
    const char name[] = "EDID";
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<std::uint8_t> outputEdid(xcb_connection_t *connection, xcb_randr_output_t output, xcb_atom_t atom)
{
    if (atom == XCB_ATOM_NONE)
        return {};
    Reply<xcb_randr_get_output_property_reply_t> reply(xcb_randr_get_output_property_reply(
        connection,
        xcb_randr_get_output_property(connection, output, atom, XCB_ATOM_ANY, 0, 256, 0, 0),
        nullptr));
    if (!reply || reply->format != 8)
        return {};
    const std::uint8_t *data = xcb_randr_get_output_property_data(reply.get());
    const int length = xcb_randr_get_output_property_data_length(reply.get());
    return std::vector<std::uint8_t>(data, data + length);
}

class RandrDisplayProvider final : public Provider<Display> {
public:
    std::vector<Display> enumerate() const override
    {
        std::vector<Display> displays;
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        if (!connection)
            return displays;
        if (!xcb_connection_has_error(connection))
            readAll(connection, displays);
        xcb_disconnect(connection);
        return displays;
    }

    void setChangeHandler(std::function<void()>) override {}

private:
    static void readAll(xcb_connection_t *connection, std::vector<Display> &displays)
    {
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_randr_id);
        if (!extension || !extension->present)
            return;
        const xcb_atom_t atom = edidAtom(connection);
        for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem; xcb_screen_next(&roots))
            readScreen(connection, roots.data->root, atom, displays);
    }

    static void readScreen(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t atom,
                           std::vector<Display> &displays)
    {
        Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
            xcb_randr_get_screen_resources_current_reply(
                connection, xcb_randr_get_screen_resources_current(connection, root), nullptr));
        if (!resources)
            return;
        const xcb_randr_output_t *outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
        const xcb_randr_mode_info_t *modes = xcb_randr_get_screen_resources_current_modes(resources.get());
        const int modeCount = xcb_randr_get_screen_resources_current_modes_length(resources.get());

        for (int i = 0; i < outputCount; ++i) {
            Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
                connection, xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp),
                nullptr));
            if (!info || info->crtc == XCB_NONE)
                continue;
            Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
                connection, xcb_randr_get_crtc_info(connection, info->crtc, resources->config_timestamp),
                nullptr));
            if (!crtc)
                continue;

            Display display;
            const auto *name = reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.get()));
            display.matchKey.assign(name, static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
            display.x = crtc->x;
            display.y = crtc->y;
            display.width = crtc->width;
            display.height = crtc->height;
            for (int m = 0; m < modeCount; ++m) {
                if (modes[m].id != crtc->mode)
                    continue;
                const ModeRate rate = modeRate(modes[m].dot_clock, modes[m].htotal, modes[m].vtotal);
                display.rateNum = rate.num;
                display.rateDen = rate.den;
                if (rate.den > 0)
                    display.refreshHz = static_cast<double>(rate.num) / static_cast<double>(rate.den);
                break;
            }
            const EdidFacts edid = readEdid(outputEdid(connection, outputs[i], atom));
            display.name = edid.name;
            display.id = !edid.id.empty() ? edid.id : (display.matchKey.empty() ? std::string() : "qt:" + display.matchKey);
            display.platform = kPlatformRandr;
            displays.push_back(std::move(display));
        }
    }
};

} // namespace

EdidFacts readEdid(const std::vector<std::uint8_t> &edid)
{
    EdidFacts facts;
    if (edid.size() < 128)
        return facts;
    const auto code = static_cast<std::uint16_t>((edid[8] << 8) | edid[9]);
    const auto product = static_cast<std::uint16_t>(edid[10] | (edid[11] << 8));
    const std::uint32_t serial = std::uint32_t{edid[12]} | (std::uint32_t{edid[13]} << 8)
        | (std::uint32_t{edid[14]} << 16) | (std::uint32_t{edid[15]} << 24);
    facts.id = winHardwareId(decodeEdidManufacturer(code), product, serial);
    for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
        if (edid[offset] != 0 || edid[offset + 1] != 0 || edid[offset + 3] != 0xFC)
            continue;
        std::string text(reinterpret_cast<const char *>(&edid[offset + 5]), 13);
        text = text.substr(0, text.find('\n'));
        facts.name = trimmed(text);
        break;
    }
    return facts;
}

ModeRate modeRate(std::uint32_t dotClock, std::uint32_t htotal, std::uint32_t vtotal)
{
    const std::int64_t den = std::int64_t{htotal} * std::int64_t{vtotal};
    if (dotClock == 0 || den == 0)
        return {};
    const std::int64_t num = dotClock;
    const std::int64_t divisor = std::gcd(num, den);
    return {num / divisor, den / divisor};
}

std::unique_ptr<Provider<Display>> makeDisplayProvider(EventThread &)
{
    return std::make_unique<RandrDisplayProvider>();
}

} // namespace devices
