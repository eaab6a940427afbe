#!/usr/bin/python3
"""What the demo's pictures show, read from the figure scripts/plot-trace.py draws of a trace the
simulator wrote with the plug-in loaded: Lydia follows the player with the eye-turn limits lowered
in the INI, Faendal's eyes are held shut, Ysolda talks and moves her brows.

    check_pictures.py PLOT_TRACE CSV HEADING_LIMIT PITCH_LIMIT

Prints one line per check and exits 1 at the first that fails.
"""

import re
import runpy
import sys
import types

plot_path, csv_path, heading_limit, pitch_limit = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
# The drawing script's functions, loaded from its file (its name has a dash, so it cannot be imported).
plot = types.SimpleNamespace(**runpy.run_path(plot_path))

ACTORS = ["Lydia", "Faendal", "Ysolda"]
series = plot.read_trace(csv_path, ACTORS)
figure = plot.figure_of(series, ACTORS)


def check(what, ok):
    print(f"{'ok' if ok else 'FAIL'}: {what}")
    if not ok:
        sys.exit(1)


def panels(actor):
    """The actor's drawn panels by their title's first words."""
    sub = figure.subfigs[ACTORS.index(actor)]
    return {re.split(r":|,| \(", axes.get_title(loc="left"))[0]: axes for axes in sub.axes if axes.axison}


def line(axes, gid=None, label=None):
    found = [each for each in axes.get_lines() if (gid and each.get_gid() == gid) or (label and each.get_label() == label)]
    if len(found) != 1:
        check(f"one line {gid or label} in \"{axes.get_title(loc='left')}\", not {len(found)}", False)
    return found[0]


def texts(axes):
    return " ".join(each.get_text() for each in axes.texts)


# The panels each face gets: the lip-sync panel only for a face that talks or moves its brows.
for actor, titles in [
    ("Lydia", ["blinks", "look modifiers", "eye heading", "eye pitch"]),
    ("Faendal", ["blinks", "look modifiers", "eye heading", "eye pitch"]),
    ("Ysolda", ["blinks", "look modifiers", "eye heading", "eye pitch", "lip-sync phonemes and brows"]),
]:
    check(f"{actor}'s panels are {titles} ({list(panels(actor))})", list(panels(actor)) == titles)

lydia = panels("Lydia")
# Weights in percent, as the console speaks them; time from the game's start.
check("Lydia's blinks reach 100%", max(line(lydia["blinks"], label="BlinkLeft").get_ydata()) == 100)
check("the weight axes run 0 to 100%", lydia["look modifiers"].get_ylim() == (-5, 105))
check("the time axis starts at 0", all(axes.get_xlim()[0] == 0 for axes in lydia.values()))

# The limit lines stand where the INI put the limits, and show why Lydia's eyes flatten while her
# target swings on.
for title, limit, value in [("eye heading", "fTrackEyeXY", heading_limit), ("eye pitch", "fTrackEyeZ", pitch_limit)]:
    axes = lydia[title]
    for sign in "+-":
        ys = set(line(axes, gid=f"{sign}{limit}").get_ydata())
        check(f"{sign}{limit} is drawn at {sign}{value:g}°", ys == {value if sign == "+" else -value})
    check(f"{limit}'s name is written beside its lines", f"+{limit} {value:g}°" in texts(axes))
    eyes = [abs(y) for y in line(axes, label="eyes").get_ydata()]
    check(f"Lydia's {title} stays within ±{value:g}°", max(eyes) <= value + 0.01)
targets = [abs(y) for y in line(lydia["eye heading"], label="target: where the host asks them to look").get_ydata()]
check("Lydia's target heading swings beyond the limit and stays in view",
      max(targets) > heading_limit + 5 and max(targets) < lydia["eye heading"].get_ylim()[1])

# Eyes held shut: said in the panels, and an angle range that shows the limits, not a flat line's.
faendal = panels("Faendal")
check("Faendal's blinks say his eyes are held shut on purpose", "held shut on purpose" in texts(faendal["blinks"]))
check("Faendal's eye panels say his eyes are held shut",
      all("held shut" in texts(faendal[title]) for title in ("look modifiers", "eye heading", "eye pitch")))
check("Faendal's eye heading shows ±fTrackEyeXY", faendal["eye heading"].get_ylim()[1] > heading_limit)
check("Lydia's panels say nothing of held eyes", not any("held shut" in texts(axes) for axes in lydia.values()))

# Ysolda's speech and brows, and her two targets in panels of their own so neither hides the other.
ysolda = panels("Ysolda")
speech = {each.get_label() for each in ysolda["lip-sync phonemes and brows"].get_lines()}
check(f"Ysolda's lip-sync panel draws the phonemes and brows that move ({sorted(speech)})",
      {"Aah", "BMP", "Eee", "Oh", "W", "BrowUpLeft", "BrowUpRight"} <= speech and "Th" not in speech)
check("Ysolda's brows draw left and right in different line styles",
      line(ysolda["lip-sync phonemes and brows"], label="BrowUpLeft").get_linestyle()
      != line(ysolda["lip-sync phonemes and brows"], label="BrowUpRight").get_linestyle())
for title in ("eye heading", "eye pitch"):
    eyes = line(ysolda[title], label="eyes")
    target = line(ysolda[title], label="target: where the host asks them to look")
    check(f"Ysolda's {title}: eyes and target differ in line style", eyes.get_linestyle() != target.get_linestyle())
print("PASS: the pictures")
