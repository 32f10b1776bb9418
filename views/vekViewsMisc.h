#pragma once

#include "mesh/vekRadioPattern.h"
#include "persistence/vekExceptions.h"
#include "platform/vekUiServices.h"

#include <exception>

// Makes aListener follow aNew in place of the radio aField holds, and stores aNew there. False, and
// nothing changed, when it is the one held already. The field is switched before the old radio is
// let go, so that letting go is not taken for the old radio's disconnection.
template <typename T>
bool vFollowInstead(TvRadio &aListener, T *&aField, T *aNew)
{
    if (aNew == aField)
        return false;
    T *old = aField;
    aField = aNew;
    aListener.StopListeningTo(old);
    aListener.ListenTo(aNew);
    return true;
}

// Runs a page command; a failure is shown to the user in an error box under aTitle instead of
// leaving the event loop, so the page stays usable.
template <typename F>
void vRunShowingErrors(QWidget *aOwner, const QString &aTitle, F &&aBody)
{
    try {
        aBody();
    } catch (const EvCancelled &) {
        // The user stopped it: nothing to report.
    } catch (const EvException &e) {
        vUi().MessageBox(aOwner, QMessageBox::Critical, aTitle, e.Message(), QMessageBox::Ok, QMessageBox::Ok);
    } catch (const std::exception &e) {
        vUi().MessageBox(aOwner, QMessageBox::Critical, aTitle, QString::fromLocal8Bit(e.what()), QMessageBox::Ok,
                         QMessageBox::Ok);
    }
}
