// The draws a generated case is made of: chances, numbers below a bound,
// picks from a list, letter cases; all from one stream of random numbers, so
// that a seed gives one case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace differential {

struct random_draw {
    std::mt19937_64 rng;

    explicit random_draw(std::uint64_t seed) : rng(seed) {}

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N])
    {
        return items[below(N)];
    }
    template <class T>
    const T& pick(const std::vector<T>& items)
    {
        return items[below(items.size())];
    }
    char pick(std::initializer_list<char> items) { return items.begin()[below(items.size())]; }
    std::string pick(std::string a, std::string b) { return chance(0.5) ? a : b; }

    // s with each ASCII letter in either case.
    std::string random_case(std::string s)
    {
        for (char& c : s) {
            if (!chance(0.5))
                continue;
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 0x20);
            else if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 0x20);
        }
        return s;
    }
};

} // namespace differential
