// Proves that the SDL 3 build links and runs: dummy video and audio, a renderer and a
// streaming texture, then a clean shutdown.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(SdlSmoke, DummyDriversRenderAStreamingTexture) {
    // Over whatever drivers the environment names, which plain hints do not override.
    ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE));
    ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE));
    ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE));
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO)) << SDL_GetError();

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ASSERT_TRUE(SDL_CreateWindowAndRenderer("smoke", 640, 480, 0, &window, &renderer))
        << SDL_GetError();
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888,
                                             SDL_TEXTUREACCESS_STREAMING, 640, 480);
    ASSERT_NE(texture, nullptr) << SDL_GetError();

    void* pixels = nullptr;
    int pitch = 0;
    ASSERT_TRUE(SDL_LockTexture(texture, nullptr, &pixels, &pitch)) << SDL_GetError();
    EXPECT_GE(pitch, 640 * 4);
    SDL_UnlockTexture(texture);
    EXPECT_TRUE(SDL_RenderClear(renderer));
    EXPECT_TRUE(SDL_RenderTexture(renderer, texture, nullptr, nullptr));
    EXPECT_TRUE(SDL_RenderPresent(renderer));

    SDL_AudioSpec format{SDL_AUDIO_S16, 2, 44100};
    SDL_AudioStream* stream =
        SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, nullptr, nullptr);
    EXPECT_NE(stream, nullptr) << SDL_GetError();
    SDL_DestroyAudioStream(stream);

    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
