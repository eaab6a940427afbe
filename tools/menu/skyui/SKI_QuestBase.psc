Scriptname SKI_QuestBase
{The simulator's stand-in for the menu framework's quest base, and our declaration of it, written
from the facts of its interface (docs/menu.md). The game's own version extends Quest; nothing of
the menu reaches the Quest part, so the stand-in leaves it out.}

Int Property CurrentVersion Auto Hidden

; The script's version; a menu raises it when its saved variables change meaning.
Int Function GetVersion()
	Return 1
EndFunction

Event OnVersionUpdate(Int a_version)
EndEvent

Function CheckVersion()
	Int version = GetVersion()
	If CurrentVersion < version
		OnVersionUpdate(version)
		CurrentVersion = version
	EndIf
EndFunction
