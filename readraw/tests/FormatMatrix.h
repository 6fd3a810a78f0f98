// Files made of real recordings of different receivers written one after another, built at test time,
// and the check that such a file converts to the union of its parts, each part converted alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace formatmatrix {

using Bytes = std::vector<uint8_t>;
// Epoch values by time (milliseconds of GPS time) and by satellite, signal and kind.
using Values = std::map<std::tuple<int32_t, int32_t, int32_t>, double>;
using Epochs = std::map<int64_t, Values>;

// One stretch of a built file: a part (converted alone, it gives epochs of its own) or bytes that belong
// to no part (random bytes and zeros, a single stray frame).
struct Piece {
    Bytes bytes;
    bool part = true;
    std::string source; // the recording it was cut from; a weekless piece is dated by its own recording first
};

struct Case {
    std::string kind; // pair, triple, garbage, cut, short, split, appended, stray, place, tail, era
    std::string name;
    std::vector<Piece> pieces;
    bool joinCutsFrame = false; // a stream split inside one of its frames
    // That frame, as offsets of the recording, where the matrix can follow the format's frames (GREIS);
    // to == 0 where it cannot.
    std::pair<size_t, size_t> cutFrame{0, 0};
    // Pieces put into a recording (empty: none): the file is its bytes up to `at`, the pieces, and its bytes
    // from `at` to `to`. Alone, the recording up to `to` is one part: after pieces between two of its frames
    // it goes on as it would without them.
    std::string host{};
    size_t at = 0;
    size_t to = 0;
};

// What the whole file gave beside the union of its parts.
struct Outcome {
    bool built = true;      // the case could be made from the recordings found
    std::string error;      // a result other than success, a part that gives nothing
    size_t expected = 0;    // epochs of the union
    size_t got = 0;         // epochs of the whole file
    size_t lost = 0;        // epochs of the union the file lacks (moved ones not counted)
    size_t added = 0;       // epochs the file has and the union lacks (moved ones not counted)
    size_t moved = 0;       // epochs at the same time of week in another week
    size_t differing = 0;   // epochs at the same time whose satellites or values differ, and ephemerides
    size_t ephExpected = 0; // ephemerides of the parts
    size_t ephLost = 0;     // ephemerides of the parts the file lacks
    size_t ephAdded = 0;    // ephemerides the file has and no part has
    std::string detail;     // the first epochs lost, added or differing (week:seconds)
    bool Passed() const
    {
        return built && error.empty() && lost == 0 && added == 0 && moved == 0 && differing == 0 &&
               ephLost == 0 && ephAdded == 0;
    }
    std::string Text() const;
};

// A case that still fails, by a fault named in the list of known ones.
bool Known(const Case& c);

// The share of a whole matrix one of several processes runs: "k/n" in the environment variable runs every
// n-th case from the k-th ({0, 1}: every case).
std::pair<size_t, size_t> Share(const char* variable);

// The epochs the bytes convert to, with loss-of-lock indicators from the lock times too (a file in folder).
Epochs LockEpochs(const Bytes& file, const std::string& folder);

// The recordings folder (KVL_DATA_DIR) and a seed for the cuts (0: the fixed cuts).
class Matrix {
public:
    Matrix(std::string dataDir, uint32_t seed);
    // Every case: pairs, triples, and the variants; the ones the continuous build runs when `ciOnly`.
    std::vector<Case> Cases(bool ciOnly);
    // A short part and a part of navigation data alone of every format in every other format's recording,
    // after each of its first 64 frames, after frames spread through the rest, and as the tail of its
    // first frames and of the whole; the ones the continuous build runs when `ciOnly`.
    std::vector<Case> Places(bool ciOnly);
    // Converts the file and its parts in a folder of their own and compares.
    Outcome Run(const Case& c, const std::string& folder);
    // Converts the file and a recording alone that it should give the epochs and values of, and compares.
    Outcome Against(const Bytes& file, const Bytes& recording, const std::string& folder);
    // False when a recording is missing: the matrix names it.
    bool Complete(std::string& missing) const;
    // `count` frames in a row of the format's first recording from its first frame of observations on;
    // the recording cut in two between two of its frames near its middle.
    Bytes ObservationFrames(const std::string& format, size_t count);
    std::pair<Bytes, Bytes> Halves(const std::string& format);
    // `count` frames in a row of a recording from its `first` frame on (of GREIS: epochs; SuperStar II and
    // Crescent by their own frames), and those of one kind alone (the first `count`: 0 every one).
    Bytes FrameRun(const std::string& format, const std::string& path, size_t first, size_t count);
    Bytes FramesOfKind(const std::string& format, const std::string& path, size_t count,
                       const std::function<bool(const Bytes&, size_t)>& keep);
    // Where each frame of a recording begins (GREIS: each message), as the matrix follows them.
    std::vector<size_t> FrameStarts(const std::string& format, const std::string& path);

private:
    struct Format;
    // The first `count` frames (0: every one) of a recording that `keep` takes (GREIS: messages), in a row.
    Piece Select(const std::string& format, const std::string& path, size_t count,
                 const std::function<bool(const Bytes&, size_t)>& keep);
    // Parts that carry navigation data and no observations, named by their format.
    std::vector<std::pair<std::string, Piece>> NavigationParts();
    std::string data_;
    uint32_t seed_;
    std::map<std::string, Bytes> recordings_;
    const Bytes& Recording(const std::string& path);
};

} // namespace formatmatrix
