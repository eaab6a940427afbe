Scriptname Visora_Settings Hidden
{The settings of the Visora plug-in, as its INI file Data\SKSE\Plugins\visora.ini names them: a
section ("Blinking" or "EyesMovement") and a key ("fBlinkDownTime"), letter case included. A
mistake (a name that is not there, a bool read as a float) is written to the plug-in's log, never
raised in the script. All functions are global: call them as Visora_Settings.Function().}

Bool Function GetSettingBool(String asSection, String asKey) Global Native
{The value of a bool setting (its key starts with b). False when there is no such setting or it is
a float.}

Float Function GetSettingFloat(String asSection, String asKey) Global Native
{The value of a float setting (its key starts with f). 0.0 when there is no such setting or it is a
bool.}

Function SetSettingBool(String asSection, String asKey, Bool abValue) Global Native
{Changes a bool setting for this session. It reaches the INI file only through SaveSettings, and the
game's own settings only when the game next loads its data.}

Function SetSettingFloat(String asSection, String asKey, Float afValue) Global Native
{Changes a float setting for this session, as SetSettingBool does.}

Function SaveSettings() Global Native
{Writes every setting's current value into the INI file, if the file is there. A file that the
plug-in cannot rewrite without losing some of it is left as it is, and the log says why.}
