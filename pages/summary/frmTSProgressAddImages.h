#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

// The modeless window that counts the photographs while they are added. It blocks input to every
// other window while it is up, so that the project cannot be closed half-way through.
class Tfrm_TSProgressAddImages : public QDialog
{
public:
    explicit Tfrm_TSProgressAddImages(QWidget *aParent = nullptr);
    ~Tfrm_TSProgressAddImages() override;

    // Both labels and the bar start at 0 of aCount.
    void setCount(int aCount);
    // Shows the file's name without its folder.
    void setFileName(const QString &aPath);
    // One more file done.
    void Increment();

    QLabel *lblFileName;
    QLabel *lblImageNumber;
    QProgressBar *ProgressBar;

private:
    void showNumber();

    QString fFileName;
    int fProgress = 0;
    int fCount = 0;
};

extern Tfrm_TSProgressAddImages *frm_TSProgressAddImages;
