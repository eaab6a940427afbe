Scriptname Visora_MCM extends SKI_ConfigBase
{Visora's page in SkyUI's Mod Configuration Menu. Written by visora-settings-doc from the plug-in's
table of settings (src/Settings/Settings.h): change the table, not this file. The menu keeps no
values of its own: each page reads the plug-in's settings as it opens, each change goes to the
plug-in at once, and closing the menu saves them to visora.ini when something changed.}

; The settings in the menu's order, one index each (FillTables).
String[] _sections
String[] _keys
String[] _labels
String[] _helpTexts
String[] _formats ; a slider's value text; "" for a switch
String[] _headers ; the group's header, above the first setting of a group; else ""
Int[] _pageOfSetting ; an index of Pages
Int[] _positions ; the option's place on its page: 2 * row + column
Float[] _lows
Float[] _highs
Float[] _steps
Float[] _defaults ; a switch's as 1.0 or 0.0
Int[] _optionIds ; each setting's option on the page shown, else -1
Bool _changed = False

Event OnConfigInit()
	ModName = "Visora"
	FillTables()
EndEvent

; Without the plug-in, a call of its natives gives the VM's default: False or 0.0. The plug-in gives
; all four defaults only with both switches off, no time to open the eyes and no turning speed, which
; no one plays with; so four defaults mean the DLL did not load.
Bool Function PluginAnswers()
	Return Visora_Settings.GetSettingBool("Blinking", "bOverrideGameSettings") || Visora_Settings.GetSettingBool("EyesMovement", "bOverrideGameSettings") || Visora_Settings.GetSettingFloat("Blinking", "fBlinkUpTime") != 0.0 || Visora_Settings.GetSettingFloat("EyesMovement", "fTrackSpeed") != 0.0
EndFunction

Event OnPageReset(String a_page)
	If a_page == ""
		; Each open, so that a game saved with an older menu shows this one's tables.
		FillTables()
	EndIf
	Int i = 0
	While i < _optionIds.Length
		_optionIds[i] = -1
		i += 1
	EndWhile
	If !PluginAnswers()
		SetCursorFillMode(2) ; top to bottom
		AddHeaderOption("Visora's plug-in is not loaded")
		AddTextOption("visora.dll did not load, so its settings", "")
		AddTextOption("cannot be shown or changed here.", "")
		AddTextOption("visora-check in the game folder says why.", "")
	ElseIf a_page == ""
		AddHeaderOption("Visora")
		AddTextOption("Choose a page on the left.", "")
	Else
		Int page = Pages.Find(a_page)
		i = 0
		While i < _keys.Length
			If _pageOfSetting[i] == page
				If _headers[i] != ""
					SetCursorPosition(_positions[i] - 2)
					AddHeaderOption(_headers[i])
				EndIf
				SetCursorPosition(_positions[i])
				If _formats[i] == ""
					_optionIds[i] = AddToggleOption(_labels[i], Visora_Settings.GetSettingBool(_sections[i], _keys[i]))
				Else
					_optionIds[i] = AddSliderOption(_labels[i], Visora_Settings.GetSettingFloat(_sections[i], _keys[i]), _formats[i])
				EndIf
			EndIf
			i += 1
		EndWhile
	EndIf
EndEvent

Event OnOptionHighlight(Int a_option)
	Int i = _optionIds.Find(a_option)
	If i >= 0
		SetInfoText(_helpTexts[i])
	EndIf
EndEvent

Event OnOptionSelect(Int a_option)
	Int i = _optionIds.Find(a_option)
	If i >= 0 && _formats[i] == ""
		Visora_Settings.SetSettingBool(_sections[i], _keys[i], !Visora_Settings.GetSettingBool(_sections[i], _keys[i]))
		_changed = True
		SetToggleOptionValue(a_option, Visora_Settings.GetSettingBool(_sections[i], _keys[i]))
	EndIf
EndEvent

Event OnOptionSliderOpen(Int a_option)
	Int i = _optionIds.Find(a_option)
	If i >= 0 && _formats[i] != ""
		SetSliderDialogStartValue(Visora_Settings.GetSettingFloat(_sections[i], _keys[i]))
		SetSliderDialogDefaultValue(_defaults[i])
		SetSliderDialogRange(_lows[i], _highs[i])
		SetSliderDialogInterval(_steps[i])
	EndIf
EndEvent

Event OnOptionSliderAccept(Int a_option, Float a_value)
	Int i = _optionIds.Find(a_option)
	If i >= 0 && _formats[i] != ""
		Visora_Settings.SetSettingFloat(_sections[i], _keys[i], a_value)
		_changed = True
		SetSliderOptionValue(a_option, Visora_Settings.GetSettingFloat(_sections[i], _keys[i]), _formats[i])
	EndIf
EndEvent

Event OnOptionDefault(Int a_option)
	Int i = _optionIds.Find(a_option)
	If i >= 0 && _formats[i] == ""
		Visora_Settings.SetSettingBool(_sections[i], _keys[i], _defaults[i] != 0.0)
		_changed = True
		SetToggleOptionValue(a_option, Visora_Settings.GetSettingBool(_sections[i], _keys[i]))
	ElseIf i >= 0
		Visora_Settings.SetSettingFloat(_sections[i], _keys[i], _defaults[i])
		_changed = True
		SetSliderOptionValue(a_option, Visora_Settings.GetSettingFloat(_sections[i], _keys[i]), _formats[i])
	EndIf
EndEvent

; visora.ini stays the one store: it is written only when the menu changed something.
Event OnConfigClose()
	If _changed
		Visora_Settings.SaveSettings()
		_changed = False
	EndIf
EndEvent

Function Row(Int a_index, Int a_page, Int a_position, String a_header, String a_section, String a_key, String a_label, String a_help)
	_pageOfSetting[a_index] = a_page
	_positions[a_index] = a_position
	_headers[a_index] = a_header
	_sections[a_index] = a_section
	_keys[a_index] = a_key
	_labels[a_index] = a_label
	_helpTexts[a_index] = a_help
EndFunction

Function Toggle(Int a_index, Int a_page, Int a_position, String a_header, String a_section, String a_key, String a_label, String a_help, Bool a_default)
	Row(a_index, a_page, a_position, a_header, a_section, a_key, a_label, a_help)
	_formats[a_index] = ""
	_defaults[a_index] = a_default as Float
EndFunction

Function Slider(Int a_index, Int a_page, Int a_position, String a_header, String a_section, String a_key, String a_label, String a_help, String a_format, Float a_low, Float a_high, Float a_step, Float a_default)
	Row(a_index, a_page, a_position, a_header, a_section, a_key, a_label, a_help)
	_formats[a_index] = a_format
	_lows[a_index] = a_low
	_highs[a_index] = a_high
	_steps[a_index] = a_step
	_defaults[a_index] = a_default
EndFunction

; The table: index, page, position, header, section, key, label, help, then a switch's default or a
; slider's value text, range, step and default.
Function FillTables()
	String[] names = new String[4]
	names[0] = "Blinking"
	names[1] = "Eyes"
	names[2] = "Moods"
	names[3] = "More moods"
	Pages = names
	_sections = new String[69]
	_keys = new String[69]
	_labels = new String[69]
	_helpTexts = new String[69]
	_formats = new String[69]
	_headers = new String[69]
	_pageOfSetting = new Int[69]
	_positions = new Int[69]
	_lows = new Float[69]
	_highs = new Float[69]
	_steps = new Float[69]
	_defaults = new Float[69]
	_optionIds = new Int[69]
	Toggle(0, 0, 2, "The game's settings", "Blinking", "bOverrideGameSettings", "Use these blink times", "On: the four blink times below replace the game's own once its data has loaded; off: the game keeps its own. Takes effect at the next start of the game.", True)
	Slider(1, 0, 3, "Blink", "Blinking", "fBlinkDownTime", "Closing time", "Seconds the eyelids take to close in a blink. Takes effect at the next start of the game, with \"Use these blink times\" on.", "{2} s", 0.01, 0.5, 0.01, 0.04)
	Slider(2, 0, 5, "", "Blinking", "fBlinkUpTime", "Opening time", "Seconds the eyelids take to open again. Takes effect at the next start of the game, with \"Use these blink times\" on.", "{2} s", 0.01, 1.0, 0.01, 0.14)
	Slider(3, 0, 8, "Wait between blinks", "Blinking", "fBlinkDelayMin", "Shortest wait", "Shortest wait between two blinks, in seconds. Takes effect at the next start of the game, with \"Use these blink times\" on.", "{1} s", 0.1, 20.0, 0.1, 0.5)
	Slider(4, 0, 10, "", "Blinking", "fBlinkDelayMax", "Longest wait", "Longest wait between two blinks, in seconds; most waits are nearer the shortest. Takes effect at the next start of the game, with \"Use these blink times\" on.", "{1} s", 0.1, 30.0, 0.1, 8.0)
	Toggle(5, 1, 2, "The game's settings", "EyesMovement", "bOverrideGameSettings", "Use these eye settings", "On: fTrackSpeed, fTrackEyeXY, fTrackEyeZ and the eye offsets of Angry, Happy, Sad, Fear and Neutral replace the game's own once its data has loaded; off: the game keeps its own for these (the other keys of this section always apply). Takes effect at the next start of the game.", True)
	Slider(6, 1, 3, "Tracking", "EyesMovement", "fTrackSpeed", "Turning speed", "How fast the eyes turn towards what they look at, in radians per second; larger is quicker. Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{1} rad/s", 0.5, 20.0, 0.5, 5.0)
	Slider(7, 1, 5, "", "EyesMovement", "fTrackEyeXY", "Left-right reach", "How far the eyes can turn left or right of straight ahead, in degrees. Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{0} deg", 0.0, 60.0, 1.0, 28.0)
	Slider(8, 1, 7, "", "EyesMovement", "fTrackEyeZ", "Up-down reach", "How far the eyes can turn up or down from straight ahead, in degrees. Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{0} deg", 0.0, 60.0, 1.0, 20.0)
	Slider(9, 2, 2, "Angry", "EyesMovement", "fEyeHeadingMinOffsetEmotionAngry", "Left-right offset, least", "Angry: smallest random left-right offset of the gaze, in radians (negative: left). Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, -0.05)
	Slider(10, 2, 4, "", "EyesMovement", "fEyeHeadingMaxOffsetEmotionAngry", "Left-right offset, most", "Angry: largest random left-right offset of the gaze, in radians. Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, 0.05)
	Slider(11, 2, 6, "", "EyesMovement", "fEyePitchMinOffsetEmotionAngry", "Up-down offset, least", "Angry: smallest random up-down offset of the gaze, in radians (negative: down). Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, -0.05)
	Slider(12, 2, 8, "", "EyesMovement", "fEyePitchMaxOffsetEmotionAngry", "Up-down offset, most", "Angry: largest random up-down offset of the gaze, in radians. Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, 0.1)
	Slider(13, 2, 10, "", "EyesMovement", "fEyeOffsetDelayMinEmotionAngry", "New offsets after, least", "Angry: shortest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 0.5)
	Slider(14, 2, 12, "", "EyesMovement", "fEyeOffsetDelayMaxEmotionAngry", "New offsets after, most", "Angry: longest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 3.0)
	Slider(15, 2, 3, "Happy", "EyesMovement", "fEyeHeadingMinOffsetEmotionHappy", "Left-right offset, least", "Happy: smallest random left-right offset of the gaze, in radians (negative: left). Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, -0.1)
	Slider(16, 2, 5, "", "EyesMovement", "fEyeHeadingMaxOffsetEmotionHappy", "Left-right offset, most", "Happy: largest random left-right offset of the gaze, in radians. Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, 0.1)
	Slider(17, 2, 7, "", "EyesMovement", "fEyePitchMinOffsetEmotionHappy", "Up-down offset, least", "Happy: smallest random up-down offset of the gaze, in radians (negative: down). Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, -0.05)
	Slider(18, 2, 9, "", "EyesMovement", "fEyePitchMaxOffsetEmotionHappy", "Up-down offset, most", "Happy: largest random up-down offset of the gaze, in radians. Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, 0.1)
	Slider(19, 2, 11, "", "EyesMovement", "fEyeOffsetDelayMinEmotionHappy", "New offsets after, least", "Happy: shortest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 0.5)
	Slider(20, 2, 13, "", "EyesMovement", "fEyeOffsetDelayMaxEmotionHappy", "New offsets after, most", "Happy: longest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 4.0)
	Slider(21, 2, 18, "Surprise", "EyesMovement", "fEyeHeadingMinOffsetEmotionSurprise", "Left-right offset, least", "Surprise: smallest random left-right offset of the gaze, in radians (negative: left).", "{3} rad", -0.5, 0.5, 0.005, -0.1)
	Slider(22, 2, 20, "", "EyesMovement", "fEyeHeadingMaxOffsetEmotionSurprise", "Left-right offset, most", "Surprise: largest random left-right offset of the gaze, in radians.", "{3} rad", -0.5, 0.5, 0.005, 0.1)
	Slider(23, 2, 22, "", "EyesMovement", "fEyePitchMinOffsetEmotionSurprise", "Up-down offset, least", "Surprise: smallest random up-down offset of the gaze, in radians (negative: down).", "{3} rad", -0.5, 0.5, 0.005, -0.05)
	Slider(24, 2, 24, "", "EyesMovement", "fEyePitchMaxOffsetEmotionSurprise", "Up-down offset, most", "Surprise: largest random up-down offset of the gaze, in radians.", "{3} rad", -0.5, 0.5, 0.005, 0.1)
	Slider(25, 2, 26, "", "EyesMovement", "fEyeOffsetDelayMinEmotionSurprise", "New offsets after, least", "Surprise: shortest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 0.5)
	Slider(26, 2, 28, "", "EyesMovement", "fEyeOffsetDelayMaxEmotionSurprise", "New offsets after, most", "Surprise: longest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 4.0)
	Slider(27, 2, 19, "Sad", "EyesMovement", "fEyeHeadingMinOffsetEmotionSad", "Left-right offset, least", "Sad: smallest random left-right offset of the gaze, in radians (negative: left). Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, -0.1)
	Slider(28, 2, 21, "", "EyesMovement", "fEyeHeadingMaxOffsetEmotionSad", "Left-right offset, most", "Sad: largest random left-right offset of the gaze, in radians. Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, 0.1)
	Slider(29, 2, 23, "", "EyesMovement", "fEyePitchMinOffsetEmotionSad", "Up-down offset, least", "Sad: smallest random up-down offset of the gaze, in radians (negative: down). Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, -0.05)
	Slider(30, 2, 25, "", "EyesMovement", "fEyePitchMaxOffsetEmotionSad", "Up-down offset, most", "Sad: largest random up-down offset of the gaze, in radians. Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, -0.015)
	Slider(31, 2, 27, "", "EyesMovement", "fEyeOffsetDelayMinEmotionSad", "New offsets after, least", "Sad: shortest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 2.0)
	Slider(32, 2, 29, "", "EyesMovement", "fEyeOffsetDelayMaxEmotionSad", "New offsets after, most", "Sad: longest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 3.0)
	Slider(33, 2, 34, "Fear", "EyesMovement", "fEyeHeadingMinOffsetEmotionFear", "Left-right offset, least", "Fear: smallest random left-right offset of the gaze, in radians (negative: left). Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, -0.1)
	Slider(34, 2, 36, "", "EyesMovement", "fEyeHeadingMaxOffsetEmotionFear", "Left-right offset, most", "Fear: largest random left-right offset of the gaze, in radians. Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, 0.1)
	Slider(35, 2, 38, "", "EyesMovement", "fEyePitchMinOffsetEmotionFear", "Up-down offset, least", "Fear: smallest random up-down offset of the gaze, in radians (negative: down). Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, 0.01)
	Slider(36, 2, 40, "", "EyesMovement", "fEyePitchMaxOffsetEmotionFear", "Up-down offset, most", "Fear: largest random up-down offset of the gaze, in radians. Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, 0.01)
	Slider(37, 2, 42, "", "EyesMovement", "fEyeOffsetDelayMinEmotionFear", "New offsets after, least", "Fear: shortest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 0.5)
	Slider(38, 2, 44, "", "EyesMovement", "fEyeOffsetDelayMaxEmotionFear", "New offsets after, most", "Fear: longest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 1.5)
	Slider(39, 3, 2, "Neutral", "EyesMovement", "fEyeHeadingMinOffsetEmotionNeutral", "Left-right offset, least", "Neutral: smallest random left-right offset of the gaze, in radians (negative: left). Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, -0.1)
	Slider(40, 3, 4, "", "EyesMovement", "fEyeHeadingMaxOffsetEmotionNeutral", "Left-right offset, most", "Neutral: largest random left-right offset of the gaze, in radians. Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, 0.1)
	Slider(41, 3, 6, "", "EyesMovement", "fEyePitchMinOffsetEmotionNeutral", "Up-down offset, least", "Neutral: smallest random up-down offset of the gaze, in radians (negative: down). Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, -0.025)
	Slider(42, 3, 8, "", "EyesMovement", "fEyePitchMaxOffsetEmotionNeutral", "Up-down offset, most", "Neutral: largest random up-down offset of the gaze, in radians. Takes effect at the next start of the game, with \"Use these eye settings\" on.", "{3} rad", -0.5, 0.5, 0.005, 0.1)
	Slider(43, 3, 10, "", "EyesMovement", "fEyeOffsetDelayMinEmotionNeutral", "New offsets after, least", "Neutral: shortest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 0.5)
	Slider(44, 3, 12, "", "EyesMovement", "fEyeOffsetDelayMaxEmotionNeutral", "New offsets after, most", "Neutral: longest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 4.0)
	Slider(45, 3, 3, "Puzzled", "EyesMovement", "fEyeHeadingMinOffsetEmotionPuzzled", "Left-right offset, least", "Puzzled: smallest random left-right offset of the gaze, in radians (negative: left).", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(46, 3, 5, "", "EyesMovement", "fEyeHeadingMaxOffsetEmotionPuzzled", "Left-right offset, most", "Puzzled: largest random left-right offset of the gaze, in radians.", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(47, 3, 7, "", "EyesMovement", "fEyePitchMinOffsetEmotionPuzzled", "Up-down offset, least", "Puzzled: smallest random up-down offset of the gaze, in radians (negative: down).", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(48, 3, 9, "", "EyesMovement", "fEyePitchMaxOffsetEmotionPuzzled", "Up-down offset, most", "Puzzled: largest random up-down offset of the gaze, in radians.", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(49, 3, 11, "", "EyesMovement", "fEyeOffsetDelayMinEmotionPuzzled", "New offsets after, least", "Puzzled: shortest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 3.0)
	Slider(50, 3, 13, "", "EyesMovement", "fEyeOffsetDelayMaxEmotionPuzzled", "New offsets after, most", "Puzzled: longest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 3.0)
	Slider(51, 3, 18, "Disgusted", "EyesMovement", "fEyeHeadingMinOffsetEmotionDisgusted", "Left-right offset, least", "Disgusted: smallest random left-right offset of the gaze, in radians (negative: left).", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(52, 3, 20, "", "EyesMovement", "fEyeHeadingMaxOffsetEmotionDisgusted", "Left-right offset, most", "Disgusted: largest random left-right offset of the gaze, in radians.", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(53, 3, 22, "", "EyesMovement", "fEyePitchMinOffsetEmotionDisgusted", "Up-down offset, least", "Disgusted: smallest random up-down offset of the gaze, in radians (negative: down).", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(54, 3, 24, "", "EyesMovement", "fEyePitchMaxOffsetEmotionDisgusted", "Up-down offset, most", "Disgusted: largest random up-down offset of the gaze, in radians.", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(55, 3, 26, "", "EyesMovement", "fEyeOffsetDelayMinEmotionDisgusted", "New offsets after, least", "Disgusted: shortest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 3.0)
	Slider(56, 3, 28, "", "EyesMovement", "fEyeOffsetDelayMaxEmotionDisgusted", "New offsets after, most", "Disgusted: longest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 3.0)
	Slider(57, 3, 19, "Combat anger", "EyesMovement", "fEyeHeadingMinOffsetEmotionCombatAnger", "Left-right offset, least", "CombatAnger: smallest random left-right offset of the gaze, in radians (negative: left).", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(58, 3, 21, "", "EyesMovement", "fEyeHeadingMaxOffsetEmotionCombatAnger", "Left-right offset, most", "CombatAnger: largest random left-right offset of the gaze, in radians.", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(59, 3, 23, "", "EyesMovement", "fEyePitchMinOffsetEmotionCombatAnger", "Up-down offset, least", "CombatAnger: smallest random up-down offset of the gaze, in radians (negative: down).", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(60, 3, 25, "", "EyesMovement", "fEyePitchMaxOffsetEmotionCombatAnger", "Up-down offset, most", "CombatAnger: largest random up-down offset of the gaze, in radians.", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(61, 3, 27, "", "EyesMovement", "fEyeOffsetDelayMinEmotionCombatAnger", "New offsets after, least", "CombatAnger: shortest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 3.0)
	Slider(62, 3, 29, "", "EyesMovement", "fEyeOffsetDelayMaxEmotionCombatAnger", "New offsets after, most", "CombatAnger: longest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 3.0)
	Slider(63, 3, 34, "Combat shout", "EyesMovement", "fEyeHeadingMinOffsetEmotionCombatShout", "Left-right offset, least", "CombatShout: smallest random left-right offset of the gaze, in radians (negative: left).", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(64, 3, 36, "", "EyesMovement", "fEyeHeadingMaxOffsetEmotionCombatShout", "Left-right offset, most", "CombatShout: largest random left-right offset of the gaze, in radians.", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(65, 3, 38, "", "EyesMovement", "fEyePitchMinOffsetEmotionCombatShout", "Up-down offset, least", "CombatShout: smallest random up-down offset of the gaze, in radians (negative: down).", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(66, 3, 40, "", "EyesMovement", "fEyePitchMaxOffsetEmotionCombatShout", "Up-down offset, most", "CombatShout: largest random up-down offset of the gaze, in radians.", "{3} rad", -0.5, 0.5, 0.005, 0.0)
	Slider(67, 3, 42, "", "EyesMovement", "fEyeOffsetDelayMinEmotionCombatShout", "New offsets after, least", "CombatShout: shortest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 3.0)
	Slider(68, 3, 44, "", "EyesMovement", "fEyeOffsetDelayMaxEmotionCombatShout", "New offsets after, most", "CombatShout: longest time before new offsets are drawn, in seconds.", "{1} s", 0.1, 10.0, 0.1, 3.0)
EndFunction
