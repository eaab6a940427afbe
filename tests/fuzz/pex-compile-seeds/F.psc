Scriptname F
Int count = 3
Int Property Total Auto

Int Function Sum(Int n) Global
	Int i = 0
	Int s = 0
	While i < n && s >= 0
		s += i
		i += 1
	EndWhile
	Return s
EndFunction

String Function Build()
	Int[] a = new Int[4]
	a[1] = 5
	String t = "n=" + a.Length + " f=" + a.Find(5) + " " + 1.5 + (count > 2)
	If t == "X"
		t = "x"
	ElseIf count != 3
		t = "y"
	Else
		t += Lib.Get(2) as String
	EndIf
	Total = 1
	Total = Sum(2)
	Return t
EndFunction
