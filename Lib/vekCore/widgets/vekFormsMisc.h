#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QHeaderView;
class QLineEdit;
class QTabWidget;
class QWidget;

// Embeds a form as a page of a page control: the page is created on the page control, the form
// (made by aCreateForm with the page as its parent) fills it without a border, and the page's tab
// shows the form's window title. If making the form fails the page goes again and the failure passes
// on. A missing page control is a programming error ("Assertion failure"). Returns the page.
QWidget *vLoadFormAsTabSheet(const std::function<QWidget *(QWidget *aSheet)> &aCreateForm, QTabWidget *aPageControl,
                             QWidget *&aForm);

// The same for a form class whose constructor takes its parent widget.
template <typename TForm>
QWidget *vLoadFormAsTabSheet(QTabWidget *aPageControl, TForm *&aForm)
{
    QWidget *form = nullptr;
    QWidget *sheet = vLoadFormAsTabSheet([](QWidget *aSheet) -> QWidget * { return new TForm(aSheet); },
                                         aPageControl, form);
    aForm = static_cast<TForm *>(form);
    return sheet;
}

// Enables or disables a control and everything inside it. Containers (panels, group boxes, pages,
// forms) are walked down to their last child; a control with inner parts of its own (a combo box, a
// spin box, a list) is switched as a whole and keeps managing its parts itself.
void vSetContainerEnabled(QWidget *aControl, bool aEnabled);

// Asks for one line of text in a modal dialog. Returns true when OK was pressed, with the box's text
// in aValue; Cancel or closing the dialog returns false and leaves aValue as it was.
bool vInputQuery(const QString &aTitle, const QString &aPrompt, QString &aValue);

// Asks for several lines of text at once, one box a prompt, in a modal dialog with OK and Cancel.
// aValues gives the boxes' first texts (missing ones start empty); true when OK was pressed, with
// every box's text in aValues, else aValues is left as it was. aMissing, when given, reads the boxes'
// texts and says what keeps them from being taken (empty when nothing): OK stays greyed while it
// says something, and the dialog shows it, so that a value that is not valid is mended where it was
// typed instead of every field being dropped.
bool vInputQueryFields(const QString &aTitle, const QStringList &aPrompts, QStringList &aValues,
                       const std::function<QString(const QStringList &aTexts)> &aMissing = {});

// The width a section of aHeader needs to show its caption whole as the header paints it at its
// widest: in bold, as it shows the columns of a selected row, with room for the sort indicator where
// the header shows one, and the style's margins.
int vSectionWidthForCaption(const QHeaderView *aHeader, int aLogicalIndex);
// Widens every section of aHeader that is narrower than vSectionWidthForCaption; wider sections
// keep their width.
void vWidenSectionsToCaptions(QHeaderView *aHeader);

// Keeps a list or a tree of one column at least as wide as its widest item needs, indentation, frame
// and vertical scroll bar included, so that no name is cut short: a list beside a picture is kept
// narrow, and the names in it come from the log format. Called again when the items change.
void vFitWidthToItems(QAbstractItemView &aView);

// Widens a text field to show its text whole whenever the text is set (a path, a name the program
// proposes), its first aMostChars characters at most, so that a long text does not make the window
// outgrow a small screen. The field does not narrow again for a shorter text.
void vWidenToShowText(QLineEdit &aEdit, int aMostChars);
