// Shared by the coordinate tests: a core object without plug-ins, PROJ's cct as the reference, and
// distances between geodetic results in metres.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/DeHub.h"
#include "testsupport/Setup.h"

namespace coordtest {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;
constexpr double kWgs84A = 6378137.0;

struct V3 {
    double a, b, c;
};

// A core object whose folder is an empty temporary folder.
class Core {
public:
    Core()
    {
        char pattern[] = "/tmp/kvl-coord-XXXXXX";
        if (mkdtemp(pattern))
            dir_ = pattern;
        const std::string base = dir_ + "/core";
        EXPECT_EQ(GetGpsDataPointer(&object, base.c_str(), nullptr, nullptr, &buffer, &count), 1);
    }
    ~Core()
    {
        FreeDataPointer(object);
        std::filesystem::remove_all(dir_);
    }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void* object = nullptr;
    char* buffer = nullptr;
    int32_t* count = nullptr;

private:
    std::string dir_;
};

// PROJ's cct runs the reference operations: geographic coordinates in degrees, lengths in metres.
class Proj {
public:
    static bool Available() { return std::system("command -v cct >/dev/null 2>&1") == 0; }

    // The points through the operation (its PROJ string, made by the test from its own numbers);
    // inverse runs it backwards. Empty when cct failed.
    static std::vector<V3> Run(const std::string& operation, const std::vector<V3>& points, bool inverse = false)
    {
        char path[] = "/tmp/kvl-proj-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return {};
        close(fd);
        {
            std::ofstream in(path);
            in.precision(17);
            for (const V3& p : points)
                in << p.a << ' ' << p.b << ' ' << p.c << " 0\n";
        }
        const std::string command =
            std::string("cct -d 12 ") + (inverse ? "-I " : "") + operation + " " + path + " 2>/dev/null";
        std::vector<V3> out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            V3 v{};
            double t = 0;
            while (std::fscanf(pipe, "%lf %lf %lf %lf", &v.a, &v.b, &v.c, &t) == 4)
                out.push_back(v);
            pclose(pipe);
        }
        std::remove(path);
        if (out.size() != points.size())
            out.clear();
        return out;
    }
};

#define REQUIRE_PROJ()                                                                                      \
    if (!coordtest::Proj::Available())                                                                      \
    KVL_SKIP_MISSING_SETUP()                                                                                \
        << "PROJ's cct is not installed (Debian package proj-bin): no reference to compare with"

// Horizontal distance in metres between two geodetic positions given in radians (on a sphere of the
// WGS-84 radius, enough for differences of millimetres), and the height difference.
inline double HorizontalMetres(double lat1, double lon1, double lat2, double lon2)
{
    double dLon = std::remainder(lon1 - lon2, 2 * kPi);
    return kWgs84A * std::hypot(lat1 - lat2, dLon * std::cos((lat1 + lat2) / 2));
}

inline double Distance(const V3& p, const V3& q)
{
    return std::sqrt((p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b) + (p.c - q.c) * (p.c - q.c));
}

} // namespace coordtest
