#pragma once

#include "maths/vekAlgebra.h"
#include "picture/vekColor.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTableView;
class TvExcelImporter;
class TvMapGrid;
class TvMapGridContainer;
class TvPathGridView;
class TvPathSurvey;
class TvPathSurveyContainer;
class TvXlsFileDisplay;

// Paints a field red while its text is not acceptable, white once it is.
void vPaintFieldValid(QWidget *aField, bool aValid);
// Fills a drop-down list with the map grids by name; nothing is chosen.
void vFillMapGridList(QComboBox *aList, const TvMapGridContainer &aMapGrids);
// The grid of the list's chosen entry, or none.
TvMapGrid *vChosenMapGrid(const QComboBox *aList, const TvMapGridContainer &aMapGrids);
// What keeps a typed direction (a station's, a new survey's collar) from being taken, in words, one
// line a field; empty when nothing. The plunge (positive up) lies from -90 to 90 and the trend from 0
// to 360, as a survey's import takes them: a plunge of 95 would point the hole up the other way.
QString vDirectionMissing(const QString &aPlunge, const QString &aTrend);

// Imports path surveys from the worksheets of one workbook, one survey an "Import" press.
class Tfrm_TBPPathImport : public QDialog
{
public:
    // Raises the spreadsheet layer's error when the workbook cannot be read, EvCancelled when the user
    // stops reading it. aOnImported runs after each survey is imported, so that it is stored at once.
    Tfrm_TBPPathImport(TvPathSurveyContainer &aContainer, const QString &aFileName,
                       std::function<void(TvPathSurvey *)> aOnImported, QWidget *aParent = nullptr);
    ~Tfrm_TBPPathImport() override;

    // Enables "Import" and paints the fields from what they hold.
    void UpdateImport();
    void Import();

    QLabel *lblWorksheet;
    QLineEdit *edtSurveyName;
    QComboBox *cbxMapGrid;
    QLineEdit *edtStartRow;
    QLineEdit *edtDepthCol;
    QLineEdit *edtPlungeCol;
    QLineEdit *edtAzimuthCol;
    QComboBox *cbxPlungeConvention;
    QTabBar *tabSheets;
    QTableView *grdPreview;
    QPlainTextEdit *memLog;
    QPushButton *btnImport;
    QPushButton *btnClose;
    // Says what keeps the confirming button greyed.
    QLabel *lblWhyGreyed = nullptr;

private:
    void sheetChosen();

    TvPathSurveyContainer &fContainer;
    std::unique_ptr<TvExcelImporter> fImporter;
    std::unique_ptr<TvXlsFileDisplay> fDisplay;
    std::function<void(TvPathSurvey *)> fOnImported;
};

// A survey's path elements, with "Add" and "Delete".
class Tfrm_TBPPathEdit : public QDialog
{
public:
    // aOnChanged runs after every change of the survey's elements.
    Tfrm_TBPPathEdit(TvPathSurvey &aPathSurvey, std::function<void()> aOnChanged, QWidget *aParent = nullptr);
    ~Tfrm_TBPPathEdit() override;

    void AddElement();
    // Removes the elements of the selected rows and recalculates the interpolants.
    void DeleteElements();

    QTableView *grdPath;
    QPlainTextEdit *memLog;
    QPushButton *btnAdd;
    QPushButton *btnDelete;
    QPushButton *btnOK;

private:
    void log(const QString &aLine);
    void changed();

    TvPathSurvey &fPathSurvey;
    std::unique_ptr<TvPathGridView> fGridView;
    std::function<void()> fOnChanged;
};

// Name, interpolation, colour and map grid of one survey.
class Tfrm_SurveyEditProperties : public QDialog
{
public:
    Tfrm_SurveyEditProperties(TvPathSurvey &aPathSurvey, const TvMapGridContainer &aMapGrids, QWidget *aParent = nullptr);

    // Sets the name, the interpolation, the colour and the grid on the survey, then closes.
    void Apply();
    // Opens the colour dialog at the panel's colour.
    void ChangeColour();
    TvColor Colour() const { return fColour; }

    QLineEdit *edtName;
    QComboBox *cbxInterpolation;
    QFrame *pnlColour;
    QPushButton *btnChangeColour;
    QComboBox *cbxMapGrid;
    QPushButton *btnOK;
    QPushButton *btnCancel;

private:
    void showColour();

    TvPathSurvey &fPathSurvey;
    const TvMapGridContainer &fMapGrids;
    TvColor fColour;
};

// The collar's coordinates in a chosen map grid.
class Tfrm_EditCollarCoords : public QDialog
{
public:
    Tfrm_EditCollarCoords(const RvVector &aCoordinates, const TvMapGrid *aMapGrid, const TvMapGridContainer &aMapGrids,
                          QWidget *aParent = nullptr);

    void UpdateSave();
    // True with the coordinates and the grid when all three parse and a grid is chosen.
    bool TryGetCollar(RvVector &aCoordinates, TvMapGrid *&aMapGrid) const;

    QLineEdit *edtEasting;
    QLineEdit *edtNorthing;
    QLineEdit *edtElevation;
    QComboBox *cbxMapGrid;
    // Names the grid of the plots.
    QLabel *lblReferenceGrid = nullptr;
    QPushButton *btnSave;
    QPushButton *btnCancel;
    // Says what keeps the confirming button greyed.
    QLabel *lblWhyGreyed = nullptr;

private:
    const TvMapGridContainer &fMapGrids;
};
