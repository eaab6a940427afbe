Scriptname Broken Hidden

Bool Function Poke(Actr akActor) Global Native
