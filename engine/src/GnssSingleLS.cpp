/*
 * Solves one epoch's receiver position by least squares over up to five systems, GPS, GLONASS,
 * BDS, Galileo and QZSS, each with its own receiver clock column. SolveEpoch runs outer rounds,
 * counted by J, that recompute satellites at the current position. Inside them, inner rounds,
 * counted by W, linearize, stack the per-system blocks, solve, and then accept, run coarse checks
 * or restart from the earth's centre with fewer systems. The finish step applies the correction,
 * writes position, clocks and residuals into store.extra and store.geometry, and derives the
 * precision and DOP values. SolveVelocity reuses the stacked design with Doppler rows when asked.
 */
#include "engine/GnssSingleLS.h"

#include <algorithm>
#include <cmath>

#include "framework/Geodetic.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kSystems = CLinearizor::SystemCount;

// Extra-value keys of the clock parameters, by system in the order GPS, GLONASS, BDS, Galileo, QZSS.
constexpr int32_t kClockKeys[kSystems] = {0, 1, 2, 3, 5};
// Satellite-number ranges per system in the same order. At the end they flag satellites of systems
// that had no clock column.
constexpr int32_t kFirstSat[kSystems] = {1, 38, 257, 1025, 1281};
constexpr int32_t kLastSat[kSystems] = {32, 61, 320, 1060, 1290};

double Norm3(const double v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Square root of the trace of the top-left 3×3 of a cofactor matrix, the position part.
double PositionSigma(const Matrix& q)
{
    return std::sqrt(q.GetAt(0, 0) + q.GetAt(1, 1) + q.GetAt(2, 2));
}

} // namespace

CGnssSingleLS::CGnssSingleLS() = default;
CGnssSingleLS::~CGnssSingleLS() = default;

int CGnssSingleLS::SetDebugID(const std::string& text, int32_t number)
{
    debugText = text;
    debugNo = number;
    SetDebugName(text, number);
    return 0;
}

// Entries with flags below SatBelowMask are left as they are. The others become SatUsed or
// SatBelowMask, and a mask of 0 passes all of them.
int CGnssSingleLS::ApplyElevationMask(GnssEpoch40& store, double maskDegrees)
{
    const double mask = maskDegrees * kPi / 180.0;
    for (auto& [sat, entry] : store.sats) {
        if (entry.flags < SatBelowMask)
            continue;
        const SatGeom& g = store.geometry[sat];
        entry.flags = (g.elevation > mask || maskDegrees == 0) ? SatUsed : SatBelowMask;
    }
    return 1;
}

// Returns 1 on a solved epoch and 0 on failure or on null solution or options. Some rejections
// return 0 straight away without the common exit steps.
int CGnssSingleLS::SolveEpoch(FixSolution* solution, GnssEpoch40& store, FixOptions* options,
                              const EphemerisStore& ephemerides, const PreciseOrbitSet* precise,
                              const IonoGridSet* grids)
{
    if (!solution || !options)
        return 0;
    FixSolution& sol = *solution;
    FixOptions& opt = *options;

    Matrix* design[kSystems] = {&gpsDesign, &gloDesign, &bdsDesign, &galDesign, &qzsDesign};
    Matrix* misclosure[kSystems] = {&gpsMisclosure, &gloMisclosure, &bdsMisclosure, &galMisclosure,
                                    &qzsMisclosure};
    Matrix* doppler[kSystems] = {&gpsDoppler, &gloDoppler, &bdsDoppler, &galDoppler, &qzsDoppler};

    // Setup.
    position.Resize(3, 1);
    for (int i = 0; i < 3; ++i)
        sol.pos[i] = sol.vel[i] = 0;
    sol.satsUsed = 0;
    sol.positionSigma = sol.sigma0 = sol.horizontal = sol.vertical = sol.pdop = sol.hdop = sol.vdop = -1.0;
    double t[3] = {sol.apriori[0], sol.apriori[1], sol.apriori[2]};
    // An a priori position farther than 1e11 m from the centre is replaced by the earth's centre.
    if (Norm3(t) > 1e11)
        t[0] = t[1] = t[2] = 0;
    int32_t J = 0, W = 0;
    // K is 1 in any iterative mode and lowers the row count needed. With GPS only and K = 0, at
    // least 6 rows are required; with K = 1, 5 rows are enough.
    const int32_t K = opt.iterationMode != 0 ? 1 : 0;
    int32_t enabled[kSystems] = {1, 1, 1, 1, 1};
    int32_t present[kSystems] = {};
    bool positionKnown = false;
    int result = 1;
    Matrix X;
    double sigma0 = 0, p = 0;
    bool xApplied = false; // the corrections of the last solve are already in t

    const bool ignoreHealth = (opt.flags & FixIgnoreHealth) != 0;
    // health is passed as ignoreHealth: the outer step uses the option, and inner recomputes pass
    // false, which keeps health checks on.
    auto satelliteStep = [&](bool health) {
        ComputeSatellites(precise, t[0], t[1], t[2], store, ephemerides, opt.ephemerisSelection,
                          opt.lightTimeMode, false, health);
        ApplyCorrections(opt, t[0], t[1], t[2], store, grids);
    };
    auto presentCount = [&](int upTo) {
        int n = 0;
        for (int s = 0; s < upTo; ++s)
            n += present[s];
        return n;
    };
    auto rows = [&] { return static_cast<int32_t>(stackedDesign.GetRows()); };
    // Drops the first present system of QZSS, Galileo, GLONASS, BDS; false when none is present.
    auto dropSystem = [&] {
        for (int s : {CLinearizor::Qzss, CLinearizor::Galileo, CLinearizor::Glonass, CLinearizor::Bds})
            if (present[s]) {
                present[s] = enabled[s] = 0;
                return true;
            }
        return false;
    };
    auto allOthersEnabled = [&] {
        return enabled[CLinearizor::Glonass] && enabled[CLinearizor::Bds] && enabled[CLinearizor::Galileo] &&
               enabled[CLinearizor::Qzss];
    };
    // Tries the other systems without GPS by disabling it and enabling all four others again.
    auto gpsInsteadOfOthers = [&] {
        enabled[CLinearizor::Gps] = 0;
        for (int s = 1; s < kSystems; ++s)
            enabled[s] = 1;
    };
    // Moves the position by the solved correction. The first clock unknown goes to clockValue2,
    // and xApplied stops finish from adding it twice.
    auto applyCorrections = [&] {
        for (int i = 0; i < 3; ++i) {
            t[i] += X.GetAt(i, 0);
            sol.pos[i] = t[i];
        }
        store.clockValue2 = X.GetAt(3, 0);
        xApplied = true;
    };
    auto correctionLength = [&] {
        const double d[3] = {X.GetAt(0, 0), X.GetAt(1, 0), X.GetAt(2, 0)};
        return Norm3(d);
    };

    enum class Next { Round, Finish, Exit, Outer, ReturnZero };

    // No usable satellite, too few rows or no solve: the epoch has no position, not even one that an
    // earlier round wrote.
    auto fail = [&] {
        store.clockValue2 = 0;
        result = 0;
        for (int i = 0; i < 3; ++i)
            sol.pos[i] = sol.vel[i] = 0;
        return Next::Exit;
    };

    // One round of equations and solve (steps 5 to 15); tells where to go on.
    auto round = [&]() -> Next {
        // The outer step has just computed satellites for the first round (W = 1), so only later
        // rounds recompute them, and never in mode 1.
        if (opt.iterationMode != 1) {
            if (W > 1)
                satelliteStep(false);
        }
        // Outside mode 1, the mask waits until a solve gives a position sigma below 100, since
        // angles seen from a wrong position are wrong too.
        if ((opt.iterationMode == 1 || positionKnown) && opt.elevationMask > 0)
            ApplyElevationMask(store, opt.elevationMask);
        ++W;
        for (int s = 0; s < kSystems; ++s)
            design[s]->Release();
        satList.Release();
        for (int i = 0; i < 3; ++i)
            position.SetAt(i, 0, t[i]);

        CLinearizor::SystemBlock blocks[kSystems];
        for (int s = 0; s < kSystems; ++s)
            blocks[s] = {design[s], misclosure[s], doppler[s], enabled[s]};
        if (!linearizor.Linearize(position, store, satList, blocks, opt.systemMask, opt.frequencySelection)) {
            return fail();
        }

        std::fill(present, present + kSystems, 0);
        stackedDesign.Release();
        stackedMisclosure.Release();
        stackedDoppler.Release();
        for (int s = 0; s < kSystems; ++s) {
            // A system joins the stack only if it is enabled and has at least 2 rows, or 1 row for
            // QZSS.
            const uint32_t need = s == CLinearizor::Qzss ? 1 : 2;
            if (design[s]->GetRows() < need || !enabled[s])
                continue;
            stackedDesign = stackedDesign.Join(*design[s], 2);
            stackedMisclosure = stackedMisclosure.Join(*misclosure[s], 2);
            stackedDoppler = stackedDoppler.Join(*doppler[s], 2);
            present[s] = 1;
        }
        // Clock columns of absent systems are removed from the last to the first, so earlier
        // indices stay valid. With 8 columns and only GPS and BDS present, columns 7, 6 and 4 go,
        // leaving x, y, z and the two clocks.
        if (stackedDesign.GetCols() > 6)
            for (int s = kSystems - 1; s >= 0; --s)
                if (!present[s])
                    stackedDesign = stackedDesign.RemoveColumns(3 + s, 1);
        if (rows() + K < presentCount(kSystems) + 5) {
            return fail();
        }

        // First-round screen in mode 1: a misclosure more than 100 from the mean on either side
        // makes the checker reject its largest one and the round run again.
        if (opt.iterationMode == 1 && W <= 2) {
            int32_t r, c;
            const double mean = stackedMisclosure.Mean(-1, -1);
            const double hi = stackedMisclosure.MaxElement(r, c, -1, -1);
            const double lo = stackedMisclosure.MinElement(r, c, -1, -1);
            if (hi - mean > 100 || mean - lo > 100)
                if (coarseChecker.RejectLargestMisclosure(store, satList, mean, stackedMisclosure))
                    return W > 9 ? Next::Finish : Next::Round;
        }

        if (!leastSquare.Solve(stackedDesign, stackedMisclosure, &X, &positionCofactor, &sigma0)) {
            return fail();
        }
        xApplied = false;
        p = PositionSigma(positionCofactor);
        sol.sigma0 = sigma0;
        sol.positionSigma = p;
        sol.pdop = sigma0 != 0 ? p / sigma0 : 0;
        // A sigma in [0, 100) marks the position as known, which turns on the elevation mask in
        // later rounds.
        if (p >= 0 && p < 100)
            positionKnown = true;

        const int32_t presentGRC = presentCount(CLinearizor::Galileo);
        bool toE = false;
        // With a poor fit (sigma above 1000), each of GPS, GLONASS, BDS and Galileo is solved
        // alone. If any of them reaches upperThreshold, the full checks run.
        if (p > 1000) {
            for (int s = 0; s < CLinearizor::Qzss && !toE; ++s) {
                if (!present[s])
                    continue;
                const uint32_t n = design[s]->GetRows();
                Matrix a(n, 4);
                for (uint32_t i = 0; i < n; ++i) {
                    for (uint32_t c = 0; c < 3; ++c)
                        a.SetAt(i, c, design[s]->GetAt(i, c));
                    a.SetAt(i, 3, design[s]->GetAt(i, 3 + s));
                }
                Matrix q;
                double s0 = 0;
                if (leastSquare.Solve(a, *misclosure[s], nullptr, &q, &s0) &&
                    PositionSigma(q) < opt.upperThreshold)
                    toE = true;
            }
        }

        if (!toE && p < opt.acceptance) {
            bool accepted = true;
            // presentGRC counts only GPS, GLONASS and BDS. Without a spare row there is nothing to
            // leave out, so the fix is taken as it is.
            if (rows() + K <= presentGRC + 5)
                return Next::Finish;
            if (p > opt.lowerThreshold && opt.coarseChecks == 1 &&
                coarseChecker.Check(store, satList, stackedDesign, stackedMisclosure, CCoarseChecker::Single,
                                    p, p))
                accepted = false;
            // A good geometry (PDOP ≤ 10) finishes when accepted. A poor one that is accepted
            // still finishes, but with result 0.
            if (sol.pdop <= 10)
                return accepted ? Next::Finish : (W <= 9 ? Next::Round : Next::Finish);
            if (accepted) {
                result = 0;
                return Next::Finish;
            }
            return W <= 9 ? Next::Round : Next::Finish;
        }

        auto restart = [&] {
            t[0] = t[1] = t[2] = 0;
            W = 2;
            return Next::Round;
        };
        bool toF = false;
        if (!toE) {
            if (opt.iterationMode == 0) {
                applyCorrections();
                // Mode 0 gets one correction. If a later round is still above acceptance, the
                // epoch returns 0.
                if (W > 2)
                    return Next::ReturnZero;
                toF = true;
            } else if (opt.iterationMode == 2 && J <= 3) {
                applyCorrections();
                // A position beyond 1e10 m counts as divergence.
                if (Norm3(t) > 1e10) {
                    // Diverged: start again from the earth's centre with fewer systems.
                    t[0] = t[1] = t[2] = 0;
                    if (dropSystem())
                        return restart();
                    if (!allOthersEnabled() && present[CLinearizor::Gps]) {
                        gpsInsteadOfOthers();
                        return restart();
                    }
                }
                // A correction above 0.3 m means no convergence yet. Rounds continue up to W 5,
                // then systems are dropped or swapped.
                if (correctionLength() > 0.3) {
                    if (W < 5)
                        return Next::Round;
                    if (dropSystem())
                        return restart();
                    if (allOthersEnabled() || !present[CLinearizor::Gps])
                        return W <= 9 ? Next::Round : Next::Finish;
                    gpsInsteadOfOthers();
                    return restart();
                }
                toF = true;
            } else {
                toF = true;
            }
        }
        if (toF && !toE) {
            // Too few rows for leave-out checks, but a sigma under upperThreshold: take the fix.
            if (rows() + K < presentGRC + 5 && opt.upperThreshold > p)
                return Next::Finish;
        }
        // E: the full leave-out checks, then fewer systems.
        if (coarseChecker.Check(store, satList, stackedDesign, stackedMisclosure, CCoarseChecker::Full,
                                opt.acceptance, p))
            return W > 9 ? Next::Finish : Next::Round;
        if (opt.coarseChecks == 1) {
            // In coarse-check mode, the acceptance limit is relaxed to upperThreshold before
            // giving up on systems.
            opt.acceptance = opt.upperThreshold;
            if (opt.upperThreshold > p)
                return Next::Finish;
        }
        if (dropSystem())
            return restart();
        if (allOthersEnabled() || !present[CLinearizor::Gps])
            return Next::ReturnZero;
        gpsInsteadOfOthers();
        return restart();
    };

    // Finish (steps 16 to 23); tells whether to run another outer round, exit or return 0.
    auto finish = [&]() -> Next {
        // X is empty when no solve has run, for example when the first-round screen ends a round.
        if (X.GetRows() == 0)
            return Next::ReturnZero;
        if (!xApplied)
            applyCorrections();
        for (int i = 0; i < 3; ++i)
            position.SetAt(i, 0, t[i]);
        // Mode 2 runs another outer round with new satellite positions while the last correction
        // exceeds 1 cm, up to J 9.
        if (opt.iterationMode == 2 && correctionLength() > 0.01 && J < 9)
            return Next::Outer;

        store.extra[1001] = t[0];
        store.extra[1002] = t[1];
        store.extra[1003] = t[2];
        // Clock unknowns follow the position in stacked column order, so each present system's
        // clock goes under its own extra key.
        for (int s = 0, column = 3; s < kSystems; ++s)
            if (present[s])
                store.extra[kClockKeys[s]] = X.GetAt(column++, 0);

        const uint32_t n = satList.GetRows();
        // This relies on row i of satList naming the satellite of stacked row i. The residual
        // removes only the clock part of the solution.
        if ((opt.flags & FixResiduals) && n > 0)
            for (uint32_t i = 0; i < n && i < stackedDesign.GetRows(); ++i) {
                double clock = 0;
                for (uint32_t k = 3; k < stackedDesign.GetCols(); ++k)
                    clock += stackedDesign.GetAt(i, k) * X.GetAt(k, 0);
                store.geometry[static_cast<int32_t>(satList.GetAt(i, 0))].residual =
                    stackedMisclosure.GetAt(i, 0) - clock;
            }

        // A final correction over 300 m also relaxes acceptance for later epochs.
        if (correctionLength() > 300) {
            opt.acceptance = opt.upperThreshold;
            return Next::ReturnZero;
        }
        if (sigma0 > 300 || p > 300 || J == 9)
            return Next::ReturnZero;

        if ((opt.flags & FixVelocity) && stackedDesign.GetCols() > 3 && stackedDoppler.GetRows() > 0)
            SolveVelocity(store, sol, opt.flags);

        if (opt.coarseChecks == 1)
            opt.acceptance = std::max(opt.lowerThreshold, std::min(3.5 * p, opt.upperThreshold));
        const geodetic::Blh blh = XYZtoBLHCalc(t[0], t[1], t[2], geodetic::kWgs84A, geodetic::kWgs84E);
        // Unit vector along the ellipsoid normal, the up direction. quq below is the up component
        // of the position cofactor.
        const double u[3] = {std::cos(blh.lat) * std::cos(blh.lon), std::cos(blh.lat) * std::sin(blh.lon),
                             std::sin(blh.lat)};
        double quq = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                quq += u[i] * positionCofactor.GetAt(i, j) * u[j];
        // An exactly determined system has sigma0 0 and no precision to scale: its values stay 0.
        const double pdop = sol.pdop;
        sol.vdop = sigma0 > 0 ? std::sqrt(std::max(0.0, quq)) / sigma0 : 0;
        sol.hdop = std::sqrt(std::max(0.0, pdop * pdop - sol.vdop * sol.vdop));
        sol.horizontal = pdop > 0 ? sol.hdop * sigma0 / pdop : 0;
        sol.vertical = pdop > 0 ? sol.vdop * sigma0 / pdop : 0;
        sol.satsUsed = static_cast<int32_t>(n);
        return Next::Exit;
    };

    Next next = Next::Outer;
    try {
        while (next != Next::Exit) {
            if (next == Next::ReturnZero)
                return 0;
            if (next == Next::Outer) {
                ++J;
                satelliteStep(ignoreHealth);
                // Light-time modes 0, 2 and 3 stop after the satellite computation and return 1
                // without solving or the common exit.
                if (opt.lightTimeMode == 0 || opt.lightTimeMode == 2 || opt.lightTimeMode == 3)
                    return 1;
                W = 1;
                store.clockValue2 = 0;
                next = Next::Round;
            }
            if (next == Next::Round)
                next = round();
            if (next == Next::Finish)
                next = finish();
        }
    } catch (int) {
        // A matrix failure outside the solve ends the epoch as a failed one.
        fail();
    }

    // Common exit.
    if (opt.timeAlignment != 0 && result == 1)
        AlignEpochTime(t, precise, store, ephemerides, opt);
    // Satellites of systems with no clock column this epoch are flagged by their number range.
    // Satellites with negative flags are left as they are.
    if (presentCount(kSystems) < kSystems)
        for (auto& [sat, entry] : store.sats) {
            if (entry.flags < 0)
                continue;
            for (int s = 0; s < kSystems; ++s)
                if (!present[s] && sat >= kFirstSat[s] && sat <= kLastSat[s])
                    entry.flags = SatNoClockParameter;
        }
    if (result == 1 && (opt.flags & FixMelbourneWuebbena)) {
        BuildMwRecord(store, mwCurrent);
        CheckMw(store, mwCurrent, mwFilters);
    }
    return result;
}

// Least-squares velocity from Doppler rows: the stacked position columns plus a column of ones for
// the clock drift. Velocity goes to keys 1004..1006, drift to 1007, sigma to 1008 and sigma0 to
// 1009. A failed solve leaves all of them unchanged.
void CGnssSingleLS::SolveVelocity(GnssEpoch40& store, FixSolution& sol, int32_t flags)
{
    // Rows without a Doppler value carry no observation; a zero there would pull the solution to rest.
    const uint32_t n = stackedDesign.GetRows();
    std::vector<uint32_t> used;
    for (uint32_t i = 0; i < n && i < stackedDoppler.GetRows(); ++i)
        if (stackedDoppler.GetAt(i, 0) != 0)
            used.push_back(i);
    if (used.empty())
        return;
    Matrix a(static_cast<uint32_t>(used.size()), 4), d(static_cast<uint32_t>(used.size()), 1);
    for (uint32_t r = 0; r < used.size(); ++r) {
        for (uint32_t c = 0; c < 3; ++c)
            a.SetAt(r, c, stackedDesign.GetAt(used[r], c));
        a.SetAt(r, 3, 1.0);
        d.SetAt(r, 0, stackedDoppler.GetAt(used[r], 0));
    }
    Matrix v;
    double s0 = 0;
    if (!leastSquare.Solve(a, d, &v, &velocityCofactor, &s0))
        return;
    for (int i = 0; i < 3; ++i) {
        sol.vel[i] = v.GetAt(i, 0);
        store.extra[1004 + i] = sol.vel[i];
    }
    store.extra[1007] = v.GetAt(3, 0);
    store.extra[1008] = PositionSigma(velocityCofactor);
    store.extra[1009] = s0;
    // Each used row's Doppler residual goes to model key 101 of the satellite at the same satList
    // row.
    if (flags & FixVelocityResiduals)
        for (uint32_t r = 0; r < used.size(); ++r) {
            double model = 0;
            for (uint32_t c = 0; c < 4; ++c)
                model += a.GetAt(r, c) * v.GetAt(c, 0);
            store.geometry[static_cast<int32_t>(satList.GetAt(used[r], 0))].models[101] =
                d.GetAt(r, 0) - model;
        }
}
