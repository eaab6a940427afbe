Scriptname VisoraDemo
{A script of our own for the compiled-code scenario: loops, arrays, branches and string building
around calls of the plug-in's natives.}

Int Property Spoken = 0 Auto

String Function Run(Actor akWho) Global
	Float[] speeds = new Float[3]
	Int i = 0
	While i < speeds.Length
		speeds[i] = 1.5 * (i + 1)
		i += 1
	EndWhile
	Visora_Settings.SetSettingFloat("EyesMovement", "fTrackSpeed", speeds[2])
	String shown = "speed " + Visora_Settings.GetSettingFloat("EyesMovement", "fTrackSpeed")
	Int phoneme = 0
	While phoneme < 3
		If Ellowyn.SetPhonemeModifier(akWho, 0, phoneme, 40 * (phoneme + 1)) && phoneme != 1
			shown += ", p" + phoneme + "=" + Ellowyn.GetPhonemeModifier(akWho, 0, phoneme)
		ElseIf phoneme == 1
			shown += ", p1 skipped"
		Else
			shown += ", p" + phoneme + " refused"
		EndIf
		phoneme += 1
	EndWhile
	Return shown
EndFunction

Event OnSpeak(Actor akWho, Int aiStrength)
	Spoken += 1
	Ellowyn.SetPhonemeModifier(akWho, 0, 5, aiStrength * Spoken)
EndEvent

Function Spin() Global
	While True
	EndWhile
EndFunction
