# A small preset library: factory bank "Strings", user bank "Mine" (sub-bank "Pads": Soft, Bright),
# and one MIDI configuration "Studio". Sourced by the toolbar window test with $XDG_DATA_HOME set.
data="$XDG_DATA_HOME/Corvane/Obel V2"
put() { mkdir -p "$(dirname "$data/$1")"; printf '%s' "$2" > "$data/$1"; }
put save/P0/NomPreset 'Strings FACTORY'
put save/P0/B0/NomBanque Pads
put save/P0/B0/I0/NomInstrument Warm
put save/P0/B0/I0/Parametres ''
put save/P0/B0/I1/NomInstrument Glass
put save/P0/B0/I1/Parametres ''
put save/P0/B1/NomBanque Leads
put save/P0/B1/I0/NomInstrument Saw
put save/P0/B1/I0/Parametres ''
put save/P1/NomPreset Mine
put save/P1/B0/NomBanque Pads
put save/P1/B0/I0/NomInstrument Soft
put save/P1/B0/I0/Parametres ''
put save/P1/B0/I1/NomInstrument Bright
put save/P1/B0/I1/Parametres ''
put control/Studio.xml '<?xml version="1.0" encoding="UTF-8"?>
<map name="Studio" id="1"><map name="map"/></map>'
# The multi panel's fans stand still, so that pictures taken at different times are equal.
printf 'fanson:0\r\n' > "$data/Obel V2.prefs"
