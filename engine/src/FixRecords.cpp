/*
 * Sizes a TEC grid to rows by columns of zeros, clamping negatives.
 */
#include "engine/FixRecords.h"

void TecGrid::Allocate(int32_t r, int32_t c)
{
    rows = r > 0 ? r : 0;
    cols = c > 0 ? c : 0;
    values.assign(rows, std::vector<double>(cols, 0.0));
}
