Scriptname Ellowyn Hidden
{The faces of actors, through the Visora plug-in: phoneme and modifier weights in percent, as the
face console command (mfg) shows them. Both functions are global: call them as Ellowyn.Function().}

Bool Function SetPhonemeModifier(Actor akActor, Int aiMode, Int aiIndex, Int aiValue) Global Native
{Sets one weight of akActor's face, or resets the face.
aiMode 0: phoneme aiIndex (0 Aah, 1 BigAah, 2 BMP, 3 ChJSh, 4 DST, 5 Eee, 6 Eh, 7 FV, 8 I, 9 K, 10 N,
11 Oh, 12 OohQ, 13 R, 14 Th, 15 W) to aiValue percent.
aiMode 1: modifier aiIndex (0 BlinkLeft, 1 BlinkRight, 2 BrowDownLeft, 3 BrowDownRight, 4 BrowInLeft,
5 BrowInRight, 6 BrowUpLeft, 7 BrowUpRight, 8 LookDown, 9 LookLeft, 10 LookRight, 11 LookUp,
12 SquintLeft, 13 SquintRight, 14 HeadPitch, 15 HeadRoll, 16 HeadYaw) to aiValue percent.
aiMode -1: resets the face; aiIndex and aiValue are not used.
aiValue is clamped to 0 to 100. An index the face does not have changes nothing and still gives True.
Returns False for None, an actor without a face, or any other mode.}

Int Function GetPhonemeModifier(Actor akActor, Int aiMode, Int aiIndex) Global Native
{Reads one weight of akActor's face in percent (0 to 100), rounded.
aiMode 0: phoneme aiIndex; 1: modifier aiIndex; 2: expression aiIndex (0 Dialogue Anger ... 16 Combat
Shout, as the game animates it). An index the face does not have gives 0.
aiMode 3: the index of the first expression whose weight is above 0, or -1 when there is none
(aiIndex is not used).
Returns -1 for None, an actor without a face, or any other mode.}
