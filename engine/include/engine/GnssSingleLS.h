// The per-epoch single-point solver: observation equations per satellite system, unweighted least
// squares, gross-error checks, Doppler velocity, and the clock-jump, time-alignment and
// Melbourne-Wuebbena passes after a solved epoch.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/GnssEpoch40.h"
#include "core/Matrix.h"
#include "engine/FixRecords.h"
#include "engine/GnssEpoch.h"
#include "engine/MwRecords.h"
#include "framework/SVm_SV.h"

// Unweighted least squares of a design A and misclosures l.
class CLeastSquare {
public:
    virtual ~CLeastSquare() = default;
    // Corrections x, the cofactor matrix scaled by the a-posteriori variance, and sigma0; each output may
    // be null. 1 when solved, 0 on too few rows or any matrix failure.
    int Solve(const Matrix& a, const Matrix& l, Matrix* x, Matrix* q, double* sigma0);
};

// Gross-error checks: re-solves with one, two or three rows left out, and the single worst misclosure.
class CCoarseChecker {
public:
    enum Mode { Single = 0, Full = 1 };
    virtual ~CCoarseChecker() = default;
    // 1 when satellites were marked rejected in the store.
    int Check(GnssEpoch40& store, const Matrix& satList, const Matrix& a, const Matrix& l, Mode mode,
              double limitA, double limitB);
    int RejectLargestMisclosure(GnssEpoch40& store, const Matrix& satList, double reference, const Matrix& l);
};

// Linearized code equations of one epoch, one block per system, plus Doppler rows.
class CLinearizor : public SVm_SV {
public:
    // Design (count x 8), misclosures and optional Doppler rows of one system.
    struct SystemBlock {
        Matrix* design = nullptr;
        Matrix* misclosure = nullptr;
        Matrix* doppler = nullptr;
        int32_t enabled = 1;
    };
    enum System { Gps = 0, Glonass, Bds, Galileo, Qzss, SystemCount };
    struct Selection {
        std::map<int32_t, int32_t> selected; // satellite number -> 1
        std::map<int32_t, double> code1, code2, code5, doppler1;
        int32_t count[SystemCount] = {};
    };

    ~CLinearizor() override = default;

    int SelectSatellites(const GnssEpoch40& store, int32_t frequencySelection, Selection& out);
    // 1 when at least one row was built.
    int Linearize(const Matrix& position, GnssEpoch40& store, Matrix& satList,
                  SystemBlock (&blocks)[SystemCount], int32_t systemMask, int32_t frequencySelection);
    double ModelCorrection(SatGeom& geometry, double groupDelay, double ionoFactor);
};

class CGnssSingleLS : public CGnssEpoch {
public:
    CGnssSingleLS();
    ~CGnssSingleLS() override;

    // 1 for a solved epoch, 0 otherwise.
    int SolveEpoch(FixSolution* solution, GnssEpoch40& store, FixOptions* options,
                   const EphemerisStore& ephemerides, const PreciseOrbitSet* precise,
                   const IonoGridSet* grids);
    int SetDebugID(const std::string& text, int32_t number);
    int ApplyElevationMask(GnssEpoch40& store, double maskDegrees);

    // Clock-jump and epoch-time alignment corrections of a solved epoch (observation kinds 52 to 55).
    void AlignEpochTime(const double position[3], const PreciseOrbitSet* precise, GnssEpoch40& store,
                        const EphemerisStore& ephemerides, const FixOptions& options);
    // Sets the wavelength table of a satellite; a GLONASS satellite without frequency number takes it
    // from its ephemeris. 1 when the table was set.
    int PrepareSatellite(const EphemerisStore& ephemerides, int32_t sat, int32_t week, double seconds,
                         int32_t selectionMode, int32_t& systemBase, int8_t& freqNo);
    // Melbourne-Wuebbena combinations of the epoch, then slip test, filters and added observations.
    void BuildMwRecord(const GnssEpoch40& store, MwEpochRecord& current);
    void CheckMw(GnssEpoch40& store, MwEpochRecord& current, std::map<int32_t, MwFilterSet>& filters);

    // Per-system blocks, then the stacked system and the solutions.
    Matrix qzsMisclosure, qzsDoppler, qzsDesign;
    Matrix galMisclosure, galDoppler, galDesign;
    Matrix bdsMisclosure, bdsDoppler, bdsDesign;
    Matrix gpsMisclosure, gpsDoppler, gpsDesign;
    Matrix gloDoppler, gloMisclosure, gloDesign;
    Matrix satList;
    Matrix stackedDoppler;
    Matrix stackedMisclosure;
    Matrix stackedDesign;
    Matrix position;
    Matrix positionCofactor;
    Matrix velocityCofactor;
    CCoarseChecker coarseChecker;
    CLinearizor linearizor;
    CLeastSquare leastSquare;
    std::string debugText = "SingleLS";
    int32_t debugNo = 0;
    MwEpochRecord mwCurrent;
    MwEpochRecord mwPrevious;
    std::map<int32_t, MwFilterSet> mwFilters;

private:
    // Doppler velocity of a solved epoch into the solution and the store's extra values.
    void SolveVelocity(GnssEpoch40& store, FixSolution& sol, int32_t flags);
};
