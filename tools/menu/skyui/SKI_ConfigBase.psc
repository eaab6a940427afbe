Scriptname SKI_ConfigBase extends SKI_QuestBase
{The simulator's stand-in for the menu framework's config base, and our declaration of it, written
from the facts of its interface (docs/menu.md): the functions a menu calls, the events it
overrides, and the calls the framework's panel makes (OpenConfig, SetPage, HighlightOption, ...),
which the simulator's mcm commands make. It keeps what a page draws in buffers of 128 positions
that the simulator reads to show the page. Header, text, toggle, slider and empty options only.}

String Property ModName Auto
String[] Property Pages Auto

; 0 at rest, 1 while a page is drawn (OnPageReset), 2 while a slider's dialog opens.
Int _state = 0
Bool _initialized = False
String _currentPage = ""
Int _currentPageNum = 0
Int _cursorPosition = 0
Int _cursorFillMode = 1
Int _activeOption = -1
; Per position: type (0 empty, 1 header, 2 text, 3 toggle, 4 slider) + 256 * flags.
Int[] _optionFlagsBuf
String[] _textBuf
String[] _strValueBuf
Float[] _numValueBuf
; The slider dialog: start value, default, minimum, maximum, interval.
Float[] _sliderParams
String _infoText = ""
Bool _resetRequested = False
; What the game's version writes to the Papyrus log when a call comes at the wrong time.
String _problems = ""

; --- events a menu overrides ---

Event OnConfigInit()
EndEvent

Event OnConfigRegister()
EndEvent

Event OnConfigOpen()
EndEvent

Event OnConfigClose()
EndEvent

Event OnPageReset(String a_page)
EndEvent

Event OnOptionHighlight(Int a_option)
EndEvent

Event OnOptionSelect(Int a_option)
EndEvent

Event OnOptionDefault(Int a_option)
EndEvent

Event OnOptionSliderOpen(Int a_option)
EndEvent

Event OnOptionSliderAccept(Int a_option, Float a_value)
EndEvent

; --- start: the quest starts, then each game load ---

Event OnInit()
	OnGameReload()
EndEvent

Event OnGameReload()
	If !_initialized
		_initialized = True
		OnConfigInit()
	EndIf
	CheckVersion()
EndEvent

; --- what a page draws ---

Function Problem(String a_text)
	_problems += a_text + "\n"
EndFunction

Function ClearOptionBuffers()
	_optionFlagsBuf = new Int[128]
	_textBuf = new String[128]
	_strValueBuf = new String[128]
	_numValueBuf = new Float[128]
	_cursorPosition = 0
	_cursorFillMode = 1
EndFunction

Int Function AddOption(Int a_type, String a_text, String a_strValue, Float a_numValue, Int a_flags)
	If _state != 1
		Problem("Cannot add option " + a_text + " outside of OnPageReset()")
		Return -1
	EndIf
	Int pos = _cursorPosition
	If pos == -1
		Return -1
	EndIf
	_optionFlagsBuf[pos] = a_type + a_flags * 256
	_textBuf[pos] = a_text
	_strValueBuf[pos] = a_strValue
	_numValueBuf[pos] = a_numValue
	_cursorPosition += _cursorFillMode
	If _cursorPosition >= 128
		_cursorPosition = -1
	EndIf
	Return pos + _currentPageNum * 256
EndFunction

Int Function AddEmptyOption()
	Return AddOption(0, "", "", 0.0, 0)
EndFunction

Int Function AddHeaderOption(String a_text, Int a_flags = 0)
	Return AddOption(1, a_text, "", 0.0, a_flags)
EndFunction

Int Function AddTextOption(String a_text, String a_value, Int a_flags = 0)
	Return AddOption(2, a_text, a_value, 0.0, a_flags)
EndFunction

Int Function AddToggleOption(String a_text, Bool a_checked, Int a_flags = 0)
	Return AddOption(3, a_text, "", a_checked as Float, a_flags)
EndFunction

Int Function AddSliderOption(String a_text, Float a_value, String a_formatString = "{0}", Int a_flags = 0)
	Return AddOption(4, a_text, a_formatString, a_value, a_flags)
EndFunction

Function SetCursorFillMode(Int a_fillMode)
	If _state != 1
		Problem("Cannot set the cursor's fill mode outside of OnPageReset()")
	ElseIf a_fillMode == 1 || a_fillMode == 2
		_cursorFillMode = a_fillMode
	EndIf
EndFunction

Function SetCursorPosition(Int a_position)
	If _state != 1
		Problem("Cannot set the cursor's position outside of OnPageReset()")
	ElseIf a_position >= 0 && a_position < 128
		_cursorPosition = a_position
	EndIf
EndFunction

; The position of an option id of the page shown, or -1 with a problem.
Int Function PositionOf(Int a_option, Int a_type, String a_what)
	If _state == 1
		Problem("Cannot " + a_what + " during OnPageReset()")
		Return -1
	EndIf
	Int pos = a_option % 256
	If a_option < 0 || a_option / 256 != _currentPageNum || _optionFlagsBuf[pos] % 256 != a_type
		Problem("Option " + a_option + " is no option of the right type on this page: cannot " + a_what)
		Return -1
	EndIf
	Return pos
EndFunction

Function SetTextOptionValue(Int a_option, String a_value, Bool a_noUpdate = False)
	Int pos = PositionOf(a_option, 2, "set a text value")
	If pos >= 0
		_strValueBuf[pos] = a_value
	EndIf
EndFunction

Function SetToggleOptionValue(Int a_option, Bool a_checked, Bool a_noUpdate = False)
	Int pos = PositionOf(a_option, 3, "set a toggle value")
	If pos >= 0
		_numValueBuf[pos] = a_checked as Float
	EndIf
EndFunction

Function SetSliderOptionValue(Int a_option, Float a_value, String a_formatString = "{0}", Bool a_noUpdate = False)
	Int pos = PositionOf(a_option, 4, "set a slider value")
	If pos >= 0
		_numValueBuf[pos] = a_value
		_strValueBuf[pos] = a_formatString
	EndIf
EndFunction

Function SetOptionFlags(Int a_option, Int a_flags, Bool a_noUpdate = False)
	If _state == 1
		Problem("Cannot set option flags during OnPageReset()")
		Return
	EndIf
	Int pos = a_option % 256
	_optionFlagsBuf[pos] = _optionFlagsBuf[pos] % 256 + a_flags * 256
EndFunction

Function SetInfoText(String a_text)
	_infoText = a_text
EndFunction

Function ForcePageReset()
	_resetRequested = True
EndFunction

Function SetSliderDialogStartValue(Float a_value)
	SetSliderParam(0, a_value, "start value")
EndFunction

Function SetSliderDialogDefaultValue(Float a_value)
	SetSliderParam(1, a_value, "default value")
EndFunction

Function SetSliderDialogRange(Float a_minValue, Float a_maxValue)
	SetSliderParam(2, a_minValue, "range")
	SetSliderParam(3, a_maxValue, "range")
EndFunction

Function SetSliderDialogInterval(Float a_value)
	SetSliderParam(4, a_value, "interval")
EndFunction

Function SetSliderParam(Int a_index, Float a_value, String a_what)
	If _state != 2
		Problem("Cannot set the slider dialog's " + a_what + " outside of OnOptionSliderOpen()")
	Else
		_sliderParams[a_index] = a_value
	EndIf
EndFunction

; --- what the panel calls, through the config manager ---

Function OpenConfig()
	ClearOptionBuffers()
	SetPage("", -1)
	OnConfigOpen()
EndFunction

Function CloseConfig()
	OnConfigClose()
	ClearOptionBuffers()
	_infoText = ""
EndFunction

Function SetPage(String a_page, Int a_index)
	_currentPage = a_page
	_currentPageNum = a_index + 1
	_resetRequested = False
	ClearOptionBuffers()
	_state = 1
	OnPageReset(a_page)
	_state = 0
EndFunction

Function HighlightOption(Int a_index)
	_infoText = ""
	If a_index >= 0
		OnOptionHighlight(a_index + _currentPageNum * 256)
	EndIf
EndFunction

Function SelectOption(Int a_index)
	Int type = _optionFlagsBuf[a_index] % 256
	If type == 2 || type == 3
		OnOptionSelect(a_index + _currentPageNum * 256)
	EndIf
EndFunction

Function ResetOption(Int a_index)
	If (_optionFlagsBuf[a_index] / 256) % 2 == 0
		OnOptionDefault(a_index + _currentPageNum * 256)
	EndIf
EndFunction

Function RequestSliderDialogData(Int a_index)
	_activeOption = a_index + _currentPageNum * 256
	_sliderParams = new Float[5]
	_sliderParams[3] = 1.0
	_sliderParams[4] = 1.0
	_state = 2
	OnOptionSliderOpen(_activeOption)
	_state = 0
EndFunction

Function SetSliderValue(Float a_value)
	OnOptionSliderAccept(_activeOption, a_value)
EndFunction
