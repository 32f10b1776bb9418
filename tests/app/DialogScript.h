#pragma once

#include "TestSupport.h"

#include <QDialog>

#include <functional>

// Lets aPlay act as the user in the modal dialogs of type TDialog that follow: it is handed each one,
// and the dialog's own result is what the command that showed it sees.
template <typename TDialog>
void vPlayDialogs(ScriptedUi &aUi, std::function<void(TDialog &)> aPlay)
{
    aUi.fOnExecDialog = [aPlay = std::move(aPlay)](QDialog &aDialog) {
        auto &dialog = dynamic_cast<TDialog &>(aDialog);
        aPlay(dialog);
        return dialog.result();
    };
}
