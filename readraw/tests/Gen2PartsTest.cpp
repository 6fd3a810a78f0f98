// Files holding parts of two formats that the second-generation plug-ins read (NovAtel, RT17, SuperStar II)
// beside a third format, built at test time from real recordings: each gives the union of its parts'
// epochs and ephemerides, each part converted alone, whichever plug-in recognises its stretch first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormatMatrix.h"
#include "TestTools.h"

TEST(Gen2Parts, TwoSecondGenerationFormatsBesideAThirdGiveTheUnionOfTheirParts)
{
    const std::string data = KVL_DATA_DIR;
    formatmatrix::Matrix matrix(data, 0);
    std::string missing;
    ASSERT_TRUE(matrix.Complete(missing)) << "missing recording (KVL_DATA_DIR): " << missing;
    using formatmatrix::Piece;
    auto whole = [&](const std::string& name) { return Piece{testtools::ReadBytes(data + "/" + name), true, name}; };
    const std::string novatel = "novatel/oemv_200911218.gps", rt17 = "rt17/rt17e_20140706.rt17",
                      ss2 = "ss2/ss2_20080517.log", weeklessSs2 = "ss2/superstar2.log",
                      ubx = "ubx/20230919-114418.ubx", sbf = "sbf/log_0000.sbf", greis = "javad/greis-def.log",
                      jps = "javad/javad_20110115.jps", crescent = "hemisphere/cres_20080526.bin";
    // One RT17 epoch without an ephemeris: it takes the week of the data beside it.
    const Piece rt17Epoch{matrix.ObservationFrames("RT17", 3), true, rt17};
    ASSERT_FALSE(rt17Epoch.bytes.empty());
    const std::vector<formatmatrix::Case> cases = {
        {"three", "u-blox, RT17, SuperStar II", {whole(ubx), whole(rt17), whole(ss2)}},
        {"three", "SuperStar II, u-blox, RT17", {whole(ss2), whole(ubx), whole(rt17)}},
        {"three", "u-blox, NovAtel, SuperStar II", {whole(ubx), whole(novatel), whole(ss2)}},
        {"three", "GREIS, NovAtel, RT17", {whole(jps), whole(novatel), whole(rt17)}},
        {"weekless", "SuperStar II without a week between NovAtel and SBF",
         {whole(novatel), whole(weeklessSs2), whole(sbf)}},
        {"weekless", "SuperStar II without a week between RT17 and GREIS",
         {whole(rt17), whole(weeklessSs2), whole(greis)}},
        {"weekless", "an RT17 epoch between NovAtel and SBF", {whole(novatel), rt17Epoch, whole(sbf)}},
        {"weekless", "an RT17 epoch between GREIS and Crescent", {whole(jps), rt17Epoch, whole(crescent)}},
    };
    testtools::TempDir folder;
    for (const formatmatrix::Case& c : cases) {
        const formatmatrix::Outcome o = matrix.Run(c, folder.path());
        EXPECT_TRUE(o.Passed()) << c.name << ": " << o.Text();
    }
}
