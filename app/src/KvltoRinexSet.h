// The RINEX settings dialog (agency, elevation check, reference point, observation types, quality check,
// output bands).
#pragma once

#include <QDialog>
#include <QString>
#include <string>

#include "SubDialogs.h"

class QCheckBox;
class QLineEdit;

namespace kvlapp {

class CGyBl;

// Why the dialogs refuse an agency, in the chosen language (it is longer than RUN BY holds, or not printable
// ASCII); empty when they take it.
QString AgencyRefusal(const CGyBl& gybl, const QString& agency);

class CKvltoRinexSet : public QDialog {
public:
    static constexpr int kDialogId = 132;

    CKvltoRinexSet(QWidget* parent, CGyBl& gybl);

    // Filled by the caller before the dialog runs, taken back after OK.
    RinexSetValues values;

    // Shows the values in the controls and gives the dialog its texts; exec() does it too.
    void OnInitDialog();
    // Controls to values (false with a message when a value is refused) or values to controls.
    bool DoDataExchange(bool save, QString* refusal = nullptr);

    QLineEdit* AgencyEdit() const { return agency_; }
    QLineEdit* MaskEdit() const { return mask_; }
    QCheckBox* BandBox(int bit) const { return bands_[bit]; }

    int exec() override;
    void accept() override;

private:
    QLineEdit* agency_;
    QLineEdit* mask_;
    QCheckBox* elevationCheck_;
    QCheckBox* arp_;
    QCheckBox* obsTypes_[4];
    QCheckBox* qualityCheck_;
    QCheckBox* bands_[kBandCount];
    CGyBl& gybl_;
    bool initialised_ = false;
};

} // namespace kvlapp
