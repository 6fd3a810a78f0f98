/*
 * Builds and runs the RINEX settings dialog: the agency, the elevation check and mask, the
 * reference point, the observation types, the quality check and one check box per output band. The
 * caller fills the public values, and exec() runs OnInitDialog once, which copies them into the
 * controls and applies the dialog's texts. On OK, accept() reads the controls back through
 * DoDataExchange(true). A refused agency or mask keeps the dialog open with a warning and leaves
 * values as they were. AgencyRefusal is also used outside this dialog to judge an agency.
 */
#include "KvltoRinexSet.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "EditInfo.h"
#include "GyBl.h"
#include "Settings.h"

namespace kvlapp {

namespace {
// Creates a check box owned by parent and tags it with id, so its caption can be taken from the
// language file.
QCheckBox* Check(QWidget* parent, int id, const char* text)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    SetControlId(box, id);
    return box;
}

QGroupBox* Group(QWidget* parent, int id, const char* title)
{
    auto* group = new QGroupBox(QString::fromUtf8(title), parent);
    SetControlId(group, id);
    return group;
}

// Ties one band's slot in bands_ and values.bands (bit) to its control id and built-in caption.
struct Band {
    int bit;
    int id;
    const char* text;
};
} // namespace

CKvltoRinexSet::CKvltoRinexSet(QWidget* parent, CGyBl& gybl) : QDialog(parent), gybl_(gybl)
{
    // The built-in texts are the Chinese ones; the English file that comes with the program holds the
    // English caption and labels.
    setWindowTitle(QString::fromUtf8("Rinex 设置"));
    // Every band but B1C and B2A on; the caller overwrites all of them.
    for (int bit = 0; bit < kBandCount; ++bit)
        values.bands[bit] = bit < 14 ? 1 : 0;

    auto* top = new QVBoxLayout(this);
    auto* agencyRow = new QHBoxLayout;
    auto* agencyLabel = new QLabel(QString::fromUtf8("机构"), this);
    SetControlId(agencyLabel, 1038);
    // The edit boxes hold values, not texts of the language: they get no language-file entry.
    agency_ = new QLineEdit(this);
    agencyRow->addWidget(agencyLabel);
    agencyRow->addWidget(agency_, 1);
    top->addLayout(agencyRow);

    auto* elevationRow = new QHBoxLayout;
    elevationCheck_ = Check(this, 1032, "检查 L1/L2 B1/B2 R1/R2，删除高度角 < ");
    mask_ = new QLineEdit(this);
    mask_->setMaximumWidth(60);
    elevationRow->addWidget(elevationCheck_);
    elevationRow->addWidget(mask_);
    elevationRow->addStretch(1);
    top->addLayout(elevationRow);
    arp_ = Check(this, 1033, "ARP");
    top->addWidget(arp_);

    auto* typesRow = new QHBoxLayout;
    QGroupBox* types = Group(this, 1040, "数据类型");
    auto* typesLayout = new QHBoxLayout(types);
    const char* typeTexts[4] = {"伪距", "载波", "多普勒", "信号强度"};
    // The order pseudorange, carrier, Doppler, signal strength must match the order of the flags
    // array in DoDataExchange, which pairs obsTypes_[0..3] with those four values.
    for (int i = 0; i < 4; ++i) {
        obsTypes_[i] = Check(types, 1034 + i, typeTexts[i]);
        typesLayout->addWidget(obsTypes_[i]);
    }
    typesRow->addWidget(types, 1);
    qualityCheck_ = Check(this, 1039, "质量检查");
    typesRow->addWidget(qualityCheck_);
    top->addLayout(typesRow);

    struct BandGroup {
        int id;
        const char* title;
        std::vector<Band> bands;
    };
    // Bits need not follow the order the boxes are shown in (B1C and B2A are bits 14 and 15 but
    // sit in the BDS group), so bands_ is indexed by bit. The table gives bits 0 to 15 once each,
    // and DoDataExchange walks bands_ up to kBandCount, so every bit below it needs an entry here.
    const BandGroup groups[] = {
        {1041, "GPS QZSS SBAS IRN", {{0, 1042, "L1"}, {1, 1043, "L2"}, {2, 1044, "L5"}}},
        {1045, "GLONASS", {{3, 1046, "G1"}, {4, 1047, "G2"}, {5, 1048, "G3"}}},
        {1049,
         "BDS",
         {{6, 1050, "B1I"}, {7, 1051, "B2I"}, {8, 1052, "B3I"}, {14, 1060, "B1C"}, {15, 1061, "B2A"}}},
        {1053,
         "GAL",
         {{9, 1054, "E1"},
          {10, 1055, "E8(E5a+b)"},
          {11, 1056, "E7(E5b)"},
          {12, 1057, "E6"},
          {13, 1058, "E5(E5a)"}}},
    };
    auto* bandGrid = new QGridLayout;
    int cell = 0;
    for (const BandGroup& g : groups) {
        QGroupBox* group = Group(this, g.id, g.title);
        auto* layout = new QHBoxLayout(group);
        for (const Band& b : g.bands) {
            bands_[b.bit] = Check(group, b.id, b.text);
            layout->addWidget(bands_[b.bit]);
        }
        layout->addStretch(1);
        // Two groups per row: cell 0 goes to (0,0), 1 to (0,1), 2 (BDS) to (1,0) and 3 (GAL) to
        // (1,1).
        bandGrid->addWidget(group, cell / 2, cell % 2);
        ++cell;
    }
    top->addLayout(bandGrid);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QString::fromUtf8("确认"), this);
    auto* cancel = new QPushButton(QString::fromUtf8("退出"), this);
    SetControlId(ok, 1);
    SetControlId(cancel, 2);
    ok->setDefault(true);
    // accept is overridden below, so OK validates before the dialog closes; cancel closes with no
    // check.
    connect(ok, &QPushButton::clicked, this, &CKvltoRinexSet::accept);
    connect(cancel, &QPushButton::clicked, this, &CKvltoRinexSet::reject);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    top->addLayout(buttons);
}

void CKvltoRinexSet::OnInitDialog()
{
    // Values are shown first, then the texts are applied.
    DoDataExchange(false);
    ApplyDialogTexts(gybl_, this, kDialogId);
    // Marks the work done so that exec() does not push values into the controls a second time.
    initialised_ = true;
}

bool CKvltoRinexSet::DoDataExchange(bool save, QString* refusal)
{
    // flags and boxes are parallel arrays: entry i of one is read from or written to entry i of
    // the other.
    int* flags[] = {
        &values.elevationCheck, &values.antennaReferencePoint, &values.pseudorange, &values.carrierPhase,
        &values.doppler,        &values.signalStrength,        &values.qualityCheck};
    QCheckBox* boxes[] = {elevationCheck_, arp_,         obsTypes_[0], obsTypes_[1],
                          obsTypes_[2],    obsTypes_[3], qualityCheck_};
    if (!save) {
        agency_->setText(QString::fromStdString(values.agency));
        for (size_t i = 0; i < std::size(flags); ++i)
            boxes[i]->setChecked(*flags[i] != 0);
        for (int bit = 0; bit < kBandCount; ++bit)
            bands_[bit]->setChecked(values.bands[bit] != 0);
        mask_->setText(QString::number(values.elevationMask));
        return true;
    }
    // Both values are checked before anything is taken, as the dialog's validation does; a refusal is in
    // the chosen language and says what the field takes.
    auto refuse = [&](QLineEdit* edit, const QString& text) {
        if (refusal)
            *refusal = text;
        edit->setFocus();
        return false;
    };
    using namespace dialogparts;
    // Blanks around the agency are dropped as they are around numbers: the settings file is read back
    // without them, so an agency kept with them would give another header after a restart.
    const QString agency = agency_->text().trimmed();
    // An empty refusal means the agency is taken.
    if (const QString refused = AgencyRefusal(gybl_, agency); !refused.isEmpty())
        return refuse(agency_, refused);
    const std::optional<int> mask = TypedInteger(mask_->text());
    // An empty result or a value below 0 or above kMaxElevationMask is refused; for example "-5"
    // fails the first bound.
    if (!mask || *mask < 0 || *mask > kMaxElevationMask)
        return refuse(mask_, Refusal(gybl_, kWholeNumberRange)
                                 .arg(Refusal(gybl_, kMaskField), QStringLiteral("0"),
                                      QString::number(kMaxElevationMask)));
    // Nothing is written until both checks have passed, so a refusal leaves values untouched.
    values.agency = agency.toStdString();
    for (size_t i = 0; i < std::size(flags); ++i)
        *flags[i] = boxes[i]->isChecked() ? 1 : 0;
    for (int bit = 0; bit < kBandCount; ++bit)
        values.bands[bit] = bands_[bit]->isChecked() ? 1 : 0;
    values.elevationMask = *mask;
    return true;
}

QString AgencyRefusal(const CGyBl& gybl, const QString& agency)
{
    using namespace dialogparts;
    const QString field = Refusal(gybl, kAgencyField);
    // The length is counted in QString units and compared with kAgencyLimit.
    if (agency.size() > static_cast<int>(kAgencyLimit))
        return Refusal(gybl, kRinexFieldLength).arg(field, QString::number(kAgencyLimit));
    // A non-empty text from NotInRinexHeader fills the message as what was refused.
    if (const QString refused = NotInRinexHeader(agency); !refused.isEmpty())
        return Refusal(gybl, kNotRinexCharacters).arg(field, refused);
    return {};
}

int CKvltoRinexSet::exec()
{
    // Only the first exec() initialises; later runs keep the controls as they were left.
    if (!initialised_)
        OnInitDialog();
    return QDialog::exec();
}

void CKvltoRinexSet::accept()
{
    QString refusal;
    // On refusal the focus is already on the offending edit, set by refuse.
    if (!DoDataExchange(true, &refusal)) {
        dialogparts::Warn(this, gybl_, windowTitle(), refusal);
        return; // the dialog stays open
    }
    QDialog::accept();
}

} // namespace kvlapp
