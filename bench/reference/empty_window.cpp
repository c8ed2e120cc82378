// The reference for the start-up benchmark: an empty window made the way the game makes its
// window and renderer, that clears and presents frames at the display's rate and nothing else.
// It logs the same lines the game logs, so bench_startup reads both alike:
//   bench_empty_window [--frames N]     (default 1)
//   bench_empty_window --events         draws only when an event comes, until the window closes
//                                       or SIGTERM (the floor of a program that rests)
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    int frames = 1;
    bool events = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--events") == 0) events = true;
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(1, std::atoi(argv[i + 1]));
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "no video: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("Keyfall", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 450, 800,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return 1;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) return 1;
    if (events) {
        SDL_Event e;
        bool running = true;
        while (running && SDL_WaitEvent(&e)) {
            if (e.type == SDL_QUIT) running = false;
            SDL_SetRenderDrawColor(renderer, 0xE1, 0xE6, 0xEE, 0xFF);
            SDL_RenderClear(renderer);
            SDL_RenderPresent(renderer);
        }
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 0;
    }
    const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
    const Uint64 opened = SDL_GetPerformanceCounter();
    const double period = 1.0 / 60.0;
    Uint64 due = opened;
    int late = 0, counted = 0;
    double longest = 0.0;
    for (int frame = 1; frame <= frames; ++frame) {
        for (;;) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
            }
            const Uint64 now = SDL_GetPerformanceCounter();
            if (now >= due) break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const Uint64 start = SDL_GetPerformanceCounter();
        due += static_cast<Uint64>(period * freq);
        if (due < start) due = start + static_cast<Uint64>(period * freq);
        SDL_SetRenderDrawColor(renderer, 0xE1, 0xE6, 0xEE, 0xFF);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        const Uint64 shown = SDL_GetPerformanceCounter();
        if (frame == 1) {
            std::fprintf(stderr, "[info] First frame shown %.1f ms after the window opened\n", (shown - opened) / freq * 1000.0);
            std::fflush(stderr);
        }
        if ((start - opened) / freq <= 2.0) {
            ++counted;
            const double took = (shown - start) / freq;
            if (took > 1.0 / 60.0) ++late;
            longest = std::max(longest, took);
        }
    }
    std::fprintf(stderr, "[info] First 2 s: %d frames, %d over 16.7 ms, the longest %.1f ms\n", counted, late, longest * 1000.0);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
