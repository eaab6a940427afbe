Scriptname Ellowyn Hidden
{Ellowyn as a script folder might hold it after the plug-in changed: one declaration with another
type, one without Global, and one function the plug-in does not register.}

Bool Function SetPhonemeModifier(Actor akActor, Int aiMode, Int aiIndex, Float afValue) Global Native

Int Function GetPhonemeModifier(Actor akActor, Int aiMode, Int aiIndex) Native

Int Function GetExpression(Actor akActor) Global Native
