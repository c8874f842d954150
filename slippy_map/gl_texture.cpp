// The program's texture uploader: plain GL 1.1 calls, which libGL exports directly,
// so no function loader is needed here.
#include <GL/gl.h>

#include "slippy_map/tile_store.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace slippy_map {
namespace {

class GlTextureUploader final : public TextureUploader {
  public:
    TextureId upload(const std::uint8_t* rgba, int width, int height) override {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        GLuint name = 0;
        glGenTextures(1, &name);
        if (name == 0) return 0;
        glBindTexture(GL_TEXTURE_2D, name);
        // Linear filtering keeps a coarser tile standing in for a finer one readable.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Without edge clamping, linear filtering bleeds the opposite edge into seams.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        return static_cast<TextureId>(name);
    }

    void release(TextureId texture) override {
        const auto name = static_cast<GLuint>(texture);
        glDeleteTextures(1, &name);
    }
};

}  // namespace

std::unique_ptr<TextureUploader> make_gl_texture_uploader() {
    return std::make_unique<GlTextureUploader>();
}

}  // namespace slippy_map
