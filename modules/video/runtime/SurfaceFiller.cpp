#include "modules/video/runtime/SurfaceFiller.h"

namespace video::detail {

namespace {

class UnavailableSurfaceFiller final : public SurfaceFiller
{
public:
    bool begin(QRhi *, QRhiCommandBuffer *, QRhiTexture *, const Fill &) override { return false; }
    bool finish(QRhi *, QRhiTexture *, const Fill &) override { return false; }
    void release() override {}
};

} // namespace

std::unique_ptr<SurfaceFiller> SurfaceFiller::createForPlatform()
{
    return std::make_unique<UnavailableSurfaceFiller>();
}

} // namespace video::detail
