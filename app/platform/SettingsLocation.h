// Where the desktop program's settings live: "sealdoc/sealdoc.conf" in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), with the key file of the protected
// passwords beside it. Earlier versions kept them in "Software/DOCSEAL.conf" and
// "Software/DOCSEAL.key" there; those are moved once.
#pragma once

#include <QString>

namespace sealdoc {

// The organisation and application names that place the settings file.
inline constexpr const char* SettingsOrganisation = "sealdoc";
inline constexpr const char* SettingsApplication = "sealdoc";

// Moves the settings file and key file of earlier versions to the current place when the
// current settings file does not exist yet: each with one rename, so that it is either in the
// old place or whole in the new one, and keeping its permissions. Returns the sentence that
// says so the one time something was moved, and an empty text otherwise (also when the move
// failed: the program then starts from its defaults and the old files stay).
QString MoveEarlierSettings(const QString& settingsFile);

// The sentence of the last move this process made, until it is taken; empty when none.
QString TakeSettingsMoveNotice();

} // namespace sealdoc
