#!/usr/bin/env python3
"""Writes the episode scripts of the demo series, English and French, from one story text.

Each episode is told once below with both languages side by side, so the two scripts always
hold the same passages, links and animations. Run: python3 content/demo/tools/write_scripts.py
"""
import os
from xml.sax.saxutils import escape, quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(os.path.dirname(HERE), "series", "1", "scripts")
LANGS = ("en", "fr")

GLOBALS = [("trust_yannick", "boolean"), ("keepsake", "string"), ("courage", "integer"),
           ("signals", "integer")]

# Slot geometry: backgrounds are 270 x 240 pictures at scale 4, so a slot is 960 units high.
SLOT = 960
# The bubbles' rounded corners and borders take about 30 units at each end: text keeps clear.
PAD = dict(top=30, bottom=30, left=52, right=52)


def block(en, fr, at="top", bubble="bubble_night", speaker=None, valign=None):
    """A text block pinned to the top or bottom of the slot; its other margin is computed
    from the text height (a negative margin), so the bubble always fits its text."""
    edge = 36
    fit = -(edge + PAD["top"] + PAD["bottom"])
    margin = dict(top=edge, bottom=fit) if at == "top" else dict(top=fit, bottom=edge)
    margin.update(left=28, right=28)
    return dict(text={"en": en, "fr": fr}, bubble=bubble, speaker=speaker, margin=margin,
                valign=valign or ("top" if at == "top" else "bottom"))


def say(speaker, en, fr, at="bottom"):
    return block(en, fr, at=at, bubble="bubble", speaker=speaker)


def caption(en, fr, at="top"):
    """Narration over the picture on a see-through shade, so that it reads on any sky."""
    return block(en, fr, at=at, bubble="shade")


def ent(name, sprite, x, y, scale=5, rot=(0, 0, 0), opacity=1):
    return dict(name=name, sprite=sprite, x=x, y=y, scale=scale, rot=rot, opacity=opacity)


def anim(path, value, ease="inOutSine", time=1, loops="", loop_type="yoyo", insert=""):
    return dict(path=path, value=value, ease=ease, time=time, loops=loops, loop_type=loop_type,
                insert=insert)


class Episode:
    def __init__(self, number, locals_=()):
        self.number = number
        self.locals = list(locals_)
        self.passages = []

    def slot(self, kind, pid, bg, blocks, nxt=None, ents=(), anims=(), height=SLOT):
        self.passages.append(dict(kind=kind, id=pid, bg=bg, blocks=blocks, next=nxt,
                                  ents=list(ents), anims=list(anims), height=height))

    def narration(self, pid, bg, blocks, nxt, **kw):
        self.slot("narration", pid, bg, blocks, nxt, **kw)

    def dialog(self, pid, bg, blocks, nxt, **kw):
        self.slot("dialog", pid, bg, blocks, nxt, **kw)

    def info(self, pid, bg, en, fr, nxt, **kw):
        self.slot("info", pid, bg, [block(en, fr, at="bottom", bubble="note", valign="center")],
                  nxt, **kw)

    def deadend(self, pid, bg, blocks, **kw):
        self.slot("deadend", pid, bg, blocks, None, **kw)

    def choice(self, pid, options, night=False):
        self.passages.append(dict(kind="choice", id=pid, options=options, night=night))

    def condition(self, pid, branches):
        self.passages.append(dict(kind="condition", id=pid, branches=branches))

    def variable(self, pid, updates, nxt):
        self.passages.append(dict(kind="variable", id=pid, updates=updates, next=nxt))

    def link(self, kind, pid, nxt):  # achievement or jump
        self.passages.append(dict(kind=kind, id=pid, next=nxt))

    def end(self, pid):
        self.passages.append(dict(kind="end", id=pid))

    # --- writing ---
    def xml(self, lang):
        out = ['<?xml version="1.0" encoding="utf-8"?>',
               f'<episode number="{self.number}" lang="{lang}">', "  <global>"]
        out += [f'    <var name="{n}" type="{t}"/>' for n, t in GLOBALS]
        out.append("  </global>")
        if self.locals:
            out.append("  <local>")
            out += [f'    <var name="{n}" type="{t}"/>' for n, t in self.locals]
            out.append("  </local>")
        for p in self.passages:
            out += self.passage(p, lang)
        out.append("</episode>")
        return "\n".join(out) + "\n"

    @staticmethod
    def background(name, indent):
        return [f"{indent}<background>", f"{indent}  <image>{name}</image>",
                f'{indent}  <position x="0" y="0"/>', f'{indent}  <scale x="4" y="4"/>',
                f"{indent}</background>"]

    @staticmethod
    def entities(ents, indent):
        if not ents:
            return [f"{indent}<entities/>"]
        out = [f"{indent}<entities>"]
        for e in ents:
            rx, ry, rz = e["rot"]
            out += [f"{indent}  <entity>", f"{indent}    <name>{e['name']}</name>",
                    f"{indent}    <sprite>{e['sprite']}</sprite>",
                    f'{indent}    <position x="{e["x"]}" y="{e["y"]}"/>',
                    f'{indent}    <rotation x="{rx}" y="{ry}" z="{rz}"/>',
                    f'{indent}    <scale x="{e["scale"]}" y="{e["scale"]}"/>',
                    f"{indent}    <opacity>{e['opacity']}</opacity>", f"{indent}  </entity>"]
        out.append(f"{indent}</entities>")
        return out

    def passage(self, p, lang):
        kind = p["kind"]
        out = [f'  <passage id="{p["id"]}" type="{kind}">']
        i = "    "
        if kind in ("narration", "dialog", "info", "deadend"):
            out += self.entities(p["ents"], i)
            if p["anims"]:
                out.append(f"{i}<animations>")
                for a in p["anims"]:
                    out.append(
                        f'{i}  <step insert="{a["insert"]}" easeLoops="{a["loops"]}" '
                        f'value="{a["value"]}" path="{a["path"]}" ease="{a["ease"]}" '
                        f'easeTime="{a["time"]}" easeLoopType="{a["loop_type"]}"/>')
                out.append(f"{i}</animations>")
            out += [f'{i}<format height="{p["height"]}"/>', f'{i}<position x="0" y="0"/>',
                    f'{i}<scale x="1" y="1"/>']
            if kind != "deadend":
                out.append(f"{i}<next>{p['next']}</next>")
            out += self.background(p["bg"], i)
            out.append(f"{i}<textes>")
            for b in p["blocks"]:
                m = b["margin"]
                out.append(f"{i}  <block>")
                if b["bubble"]:
                    out.append(f"{i}    <background>{b['bubble']}</background>")
                out.append(f"{i}    <valign>{b['valign']}</valign>")
                if b["speaker"]:
                    out.append(f"{i}    <speaker>{escape(b['speaker'])}</speaker>")
                out += [f"{i}    <text>{escape(b['text'][lang])}</text>",
                        f'{i}    <margin top="{m["top"]}" bottom="{m["bottom"]}" '
                        f'left="{m["left"]}" right="{m["right"]}"/>',
                        f'{i}    <padding top="{PAD["top"]}" bottom="{PAD["bottom"]}" '
                        f'left="{PAD["left"]}" right="{PAD["right"]}"/>',
                        f"{i}  </block>"]
            out.append(f"{i}</textes>")
        elif kind == "choice":
            card = "choice_card_night" if p["night"] else "choice_card"
            out += [f'{i}<format height="1920"/>', f"{i}<choices>"]
            for en, fr, target, *extra in p["options"]:
                ents = extra[0] if extra else []
                out += [f"{i}  <option>", f'{i}    <position x="0" y="0"/>',
                        f'{i}    <scale x="1" y="1"/>', f'{i}    <format height="272"/>']
                out += self.entities(ents, i + "    ")
                out += self.background(card, i + "    ")
                # An option with an icon starts its caption to the icon's right.
                left = 200 if ents else 112
                out += [f"{i}    <valign>center</valign>",
                        f'{i}    <margin top="24" bottom="24" left="{left}" right="56"/>',
                        f"{i}    <text>{escape(en if lang == 'en' else fr)}</text>",
                        f"{i}    <target>{target}</target>", f"{i}  </option>"]
            out.append(f"{i}</choices>")
        elif kind == "condition":
            out.append(f"{i}<conditions>")
            for expression, target in p["branches"]:
                out.append(f"{i}  <branch>")
                if expression is not None:
                    out.append(f"{i}    <expression>{escape(expression)}</expression>")
                out += [f"{i}    <target>{target}</target>", f"{i}  </branch>"]
            out.append(f"{i}</conditions>")
        elif kind == "variable":
            out.append(f"{i}<next>{p['next']}</next>")
            out.append(f"{i}<variables>")
            out += [f"{i}  <set>{escape(u)}</set>" for u in p["updates"]]
            out.append(f"{i}</variables>")
        elif kind in ("achievement", "jump"):
            out.append(f"{i}<next>{p['next']}</next>")
        out.append("  </passage>")
        return out


EPISODES = {}


def episode(eid, locals_=()):
    e = Episode(eid, locals_)
    EPISODES[eid] = e
    return e


# ---------------------------------------------------------------- Season 1, episode 1
e = episode("1", [("looked_back", "boolean")])
e.narration("e1_harbour", "harbour_dusk", [block(
    "The last ferry to Kerrow leaves at six. Maëlle runs the whole length of the pier, her "
    "grandmother's suitcase banging against her knees, and jumps aboard with a minute to spare.",
    "Le dernier bateau pour Kerrow part à six heures. Maëlle court tout le long de la jetée, la "
    "valise de sa grand-mère lui battant les genoux, et saute à bord avec une minute d'avance.")],
    "e1_info",
    ents=[ent("gull", "gull", -420, 260, scale=4)],
    anims=[anim("entities,gull,position,x", 420, "inOutSine", 4, -1, "yoyo"),
           anim("entities,gull,position,y", 300, "outQuad", 1, -1, "yoyo", insert="0"),
           anim("background,scale,x", 4.15, "outCubic", 6, insert="0"),
           anim("background,scale,y", 4.15, "outCubic", 6, insert="0")])
e.info("e1_info", "harbour_dusk",
       "Kerrow Island. 41 inhabitants, one bakery, one lighthouse, dark since the winter of 2004.",
       "Île de Kerrow. 41 habitants, une boulangerie, un phare, éteint depuis l'hiver 2004.",
       "e1_deck")
e.dialog("e1_deck", "ferry_deck", [say("Yannick",
    "You're Annick's granddaughter. Same way of frowning at the sea. I'm Yannick. I've run this "
    "boat for forty years.",
    "Tu es la petite-fille d'Annick. La même façon de froncer les sourcils devant la mer. Moi, "
    "c'est Yannick. Je fais la traversée depuis quarante ans.")],
    "e1_reply",
    ents=[ent("yannick", "yannick", -760, -20)],
    anims=[anim("entities,yannick,position,x", -250, "outBack", 1.2)])
e.dialog("e1_reply", "ferry_deck", [say("Maëlle",
    "She left me the lighthouse. And this letter: “To be opened on Kerrow.” I haven't dared yet.",
    "Elle m'a laissé le phare. Et cette lettre : « À ouvrir à Kerrow ». Je n'ai pas encore osé.")],
    "e1_c1",
    ents=[ent("maelle", "maelle", 250, -20), ent("letter", "letter", 60, 40, scale=4)],
    anims=[anim("entities,letter,scale,x", 5, "inOutQuad", 0.6, 4, "yoyo"),
           anim("entities,letter,scale,y", 5, "inOutQuad", 0.6, 4, "yoyo", insert="0")])
e.choice("e1_c1", [
    ("Open the letter with Yannick", "Ouvrir la lettre avec Yannick", "e1_trust"),
    ("Keep the letter for later", "Garder la lettre pour plus tard", "e1_alone")])
e.variable("e1_trust", ["trust_yannick = true", "courage += 1"], "e1_letter")
e.dialog("e1_letter", "ferry_deck", [
    caption("Yannick reads it over her shoulder, his lips moving with the words.",
            "Yannick la lit par-dessus son épaule, les lèvres suivant les mots."),
    say("Yannick",
        "“When the sea answers, light it again.” That's Annick's hand, all right. She never did "
        "explain herself.",
        "« Quand la mer répondra, rallume-le. » C'est bien l'écriture d'Annick. Elle ne s'est "
        "jamais expliquée, celle-là.")],
    "e1_island",
    ents=[ent("yannick", "yannick", -250, -20), ent("letter", "letter", 40, 40, scale=4)],
    anims=[anim("entities,letter,rotation,x", 360, "inOutBack", 1.5),
           anim("entities,letter,sprite", "note", time=0)])
e.narration("e1_alone", "ferry_deck", [caption(
    "Maëlle slides the envelope back into her coat. Yannick shrugs, as if he had expected nothing "
    "else, and turns the wheel towards the island.",
    "Maëlle glisse l'enveloppe dans son manteau. Yannick hausse les épaules, comme s'il ne "
    "s'attendait à rien d'autre, et met le cap sur l'île.")],
    "e1_look",
    ents=[ent("maelle", "maelle", 250, -60)],
    anims=[anim("entities,maelle,rotation,y", 180, "outCubic", 0.8, 2, "yoyo")])
e.variable("e1_look", ["looked_back = true"], "e1_skip")
e.link("jump", "e1_skip", "e1_island")
e.narration("e1_island", "lighthouse_night", [
    block("Night has fallen by the time they dock. Above the village, the lighthouse stands like "
          "a blind white finger.",
          "La nuit est tombée quand ils accostent. Au-dessus du village, le phare se dresse comme "
          "un doigt blanc et aveugle."),
    caption("Her arms can carry only one of Annick's things up the hill tonight.",
            "Ce soir, ses bras ne peuvent monter qu'une seule des affaires d'Annick.", at="bottom")],
    "e1_c2")
e.choice("e1_c2", [
    ("Grandmother's brass compass", "La boussole en laiton de grand-mère", "e1_k_compass",
     [ent("compass", "compass", -420, 0, scale=3)]),
    ("The old storm lantern", "La vieille lanterne tempête", "e1_k_lantern",
     [ent("lantern", "lamp_off", -420, 0, scale=3)]),
    ("Her logbook of tides", "Son carnet des marées", "e1_k_logbook",
     [ent("logbook", "letter", -420, 0, scale=3)])], night=True)
e.variable("e1_k_compass", ["keepsake = compass"], "e1_door")
e.variable("e1_k_lantern", ["keepsake = lantern"], "e1_door")
e.variable("e1_k_logbook", ["keepsake = logbook"], "e1_door")
e.narration("e1_door", "lighthouse_night", [block(
    "The door sticks, then gives with a groan. Inside it smells of salt, dust and old paraffin. "
    "One hundred and twelve steps climb into the dark.",
    "La porte résiste, puis cède en grinçant. À l'intérieur, ça sent le sel, la poussière et le "
    "vieux pétrole. Cent douze marches montent dans le noir.", at="bottom")],
    "e1_arrived",
    ents=[ent("maelle", "maelle", -60, -230, scale=2)],
    anims=[anim("entities,maelle,position,x", -20, "outQuad", 1.5)])
e.link("achievement", "e1_arrived", "e1_window")
e.narration("e1_window", "lamp_room", [block(
    "From the lamp room she looks out past the reef. Far away, where there should be nothing but "
    "water, a light blinks. Once. Twice. Then the dark closes over it.",
    "Depuis la salle de la lanterne, elle regarde au-delà du récif. Très loin, là où il ne devrait "
    "y avoir que de l'eau, une lumière clignote. Une fois. Deux fois. Puis le noir se referme.")],
    "e1_end",
    ents=[ent("far_light", "light_blink", -130, -10, scale=1, opacity=0)],
    anims=[anim("entities,far_light,opacity", 1, "inExpo", 0.4, 4, "yoyo"),
           anim("entities,far_light,opacity", 0, "outExpo", 1.5)])
e.end("e1_end")

# ---------------------------------------------------------------- Season 1, episode 2
e = episode("2", [("pages_read", "integer")])
e.condition("e2_start", [("trust_yannick == true", "e2_help"), (None, "e2_alone")])
e.dialog("e2_help", "stairs", [say("Yannick",
    "Morning. I brought coffee and a toolbox. Annick would haunt me if I let you climb those "
    "stairs alone.",
    "Bonjour. J'ai apporté du café et une caisse à outils. Annick viendrait me hanter si je te "
    "laissais monter seule.")],
    "e2_stairs",
    ents=[ent("yannick", "yannick", -200, -40)])
e.narration("e2_alone", "stairs", [block(
    "Nobody comes to help, and Maëlle tells herself she prefers it that way. She counts the steps "
    "out loud to keep the silence company.",
    "Personne ne vient l'aider, et Maëlle se dit qu'elle préfère ainsi. Elle compte les marches à "
    "voix haute pour tenir compagnie au silence.", at="bottom")],
    "e2_stairs",
    ents=[ent("maelle", "maelle", -300, -120)])
e.narration("e2_stairs", "stairs", [block(
    "Round and round. At step one hundred and twelve there is a trapdoor, and under it a desk that "
    "nobody has touched in twenty years.",
    "Ça tourne, ça tourne. À la cent douzième marche, il y a une trappe, et dessous un bureau que "
    "personne n'a touché depuis vingt ans.", at="bottom")],
    "e2_keepsake",
    ents=[ent("maelle", "maelle", -340, -200)],
    anims=[anim("entities,maelle,position,y", 150, "inOutCubic", 2),
           anim("entities,maelle,position,x", 300, "inOutCubic", 2, insert="0"),
           anim("entities,maelle,rotation,y", 180, "outQuart", 0.5)])
e.condition("e2_keepsake", [("keepsake == compass", "e2_compass"),
                            ("keepsake == lantern", "e2_lantern"), (None, "e2_logbook")])
e.narration("e2_compass", "lamp_room", [block(
    "On the desk, Annick's compass will not settle. Its needle swings, and swings, and finally "
    "points: not north, but out to sea.",
    "Sur le bureau, la boussole d'Annick ne tient pas en place. L'aiguille oscille, oscille, et "
    "finit par pointer : non pas le nord, mais le large.")],
    "e2_log",
    ents=[ent("compass", "compass", -330, 40, scale=6)],
    anims=[anim("entities,compass,rotation,z", 340, "inOutBack", 0.9, 3, "restart"),
           anim("entities,compass,rotation,z", 95, "outElastic", 1.6)])
e.narration("e2_lantern", "lamp_room", [block(
    "She lights the storm lantern. The wick catches at the second match, and the room fills with a "
    "warm, wavering gold.",
    "Elle allume la lanterne tempête. La mèche prend à la deuxième allumette, et la pièce se "
    "remplit d'un or chaud et tremblant.")],
    "e2_log",
    ents=[ent("lantern", "lamp_off", -330, 40, scale=6),
          ent("glow", "light_blink", -330, 40, scale=6, opacity=0)],
    anims=[anim("entities,lantern,sprite", "lamp_on", time=0),
           anim("entities,glow,opacity", 0.8, "outQuad", 0.8),
           anim("entities,glow,opacity", 0.5, "inOutSine", 0.7, -1, "yoyo")])
e.narration("e2_logbook", "lamp_room", [block(
    "She opens Annick's logbook of tides beside the keeper's own. The same dates appear in both, "
    "in two different hands.",
    "Elle ouvre le carnet des marées d'Annick à côté de celui du gardien. Les mêmes dates "
    "apparaissent dans les deux, de deux écritures différentes.")],
    "e2_log",
    ents=[ent("book_a", "letter", -380, 40, scale=5), ent("book_b", "letter", -250, 40, scale=5)],
    anims=[anim("entities,book_a,rotation,z", -12, "outBounce", 1),
           anim("entities,book_b,rotation,z", 12, "outBounce", 1, insert="0")])
e.narration("e2_log", "lamp_room", [caption(
    "The keeper's log. The last name on its cover is Fañch Le Gall: her grandmother's brother, "
    "whom nobody in the family ever mentioned.",
    "Le journal du gardien. Le dernier nom sur la couverture est Fañch Le Gall : le frère de sa "
    "grand-mère, dont personne dans la famille ne parlait jamais.")],
    "e2_c3")
e.choice("e2_c3", [
    ("The first entry, 1961", "La première page, 1961", "e2_p1961"),
    ("The great storm of 1987", "La grande tempête de 1987", "e2_p1987"),
    ("The last entry, 2004", "La dernière page, 2004", "e2_p2004"),
    ("The page that was torn out", "La page arrachée", "e2_torn")])
for pid, en, fr in (
        ("e2_p1961",
         "“14 March 1961. First night on the lamp. Annick carried soup up all hundred and twelve "
         "steps and called me Keeper as if it were a joke.”",
         "« 14 mars 1961. Première nuit à la lanterne. Annick a monté la soupe par les cent douze "
         "marches et m'a appelé Gardien comme si c'était une plaisanterie. »"),
        ("e2_p1987",
         "“October 1987. The great storm. A trawler on the reef, six men, and we brought back "
         "all six. Annick signalled from the harbour all night: three long, one short. Our old "
         "code.”",
         "« Octobre 1987. La grande tempête. Un chalutier sur le récif, six hommes, et nous les "
         "avons ramenés tous les six. Annick a fait des signaux depuis le port toute la nuit : "
         "trois longs, un court. Notre vieux code. »"),
        ("e2_p2004",
         "“2 February 2004. I am going out to the reef to see for myself. If the light goes dark, "
         "Annick, do not come looking. Watch the sea.”",
         "« 2 février 2004. Je vais au récif voir par moi-même. Si le feu s'éteint, Annick, ne "
         "viens pas me chercher. Regarde la mer. »")):
    e.narration(pid, "lamp_room", [block(en, fr, bubble="note", at="bottom")], "e2_read")
e.narration("e2_torn", "lamp_room", [block(
    "Someone tore out the final page, carefully, along a ruler. Only three words survive in the "
    "margin: “…still answers, Annick…”",
    "Quelqu'un a arraché la dernière page, soigneusement, le long d'une règle. Il ne reste que "
    "quelques mots dans la marge : « …répond encore, Annick… »", bubble="note", at="bottom")],
    "e2_read")
e.variable("e2_read", ["pages_read += 1"], "e2_blink")
e.narration("e2_blink", "lamp_room", [block(
    "Out past the reef, the light blinks again. Three long. One short.",
    "Au-delà du récif, la lumière clignote à nouveau. Trois longs. Un court.")],
    "e2_c4",
    ents=[ent("far_light", "light_blink", -130, -10, scale=1, opacity=0)],
    anims=[anim("entities,far_light,opacity", 1, "inOutQuint", 0.9, 2, "yoyo"),
           anim("entities,far_light,opacity", 1, "inOutQuint", 0.9, 2, "yoyo"),
           anim("entities,far_light,opacity", 1, "inOutQuint", 0.9, 2, "yoyo"),
           anim("entities,far_light,opacity", 1, "inOutCirc", 0.3, 2, "yoyo")])
e.choice("e2_c4", [
    ("Climb onto the gallery rail for a better look",
     "Grimper sur la rambarde de la galerie pour mieux voir", "e2_rail"),
    ("Answer with the storm lantern", "Répondre avec la lanterne tempête", "e2_answer")],
    night=True)
e.deadend("e2_rail", "storm_gallery", [
    block("The wind tears at her coat, the rail is slick with rain, and her foot finds nothing at "
          "all.",
          "Le vent arrache son manteau, la rambarde est glissante de pluie, et son pied ne trouve "
          "plus rien."),
    caption("This is not how Maëlle's story ends. Go back up and choose again.",
            "Ce n'est pas ainsi que finit l'histoire de Maëlle. Remontez et choisissez à nouveau.",
            at="bottom")],
    ents=[ent("maelle", "maelle", 0, -60, scale=4)],
    anims=[anim("entities,maelle,rotation,z", 25, "inOutElastic", 1.2),
           anim("entities,maelle,position,y", -700, "inBack", 0.8),
           anim("entities,maelle,opacity", 0, "inCirc", 0.8, insert="1.2")])
e.variable("e2_answer", ["signals += 1", "courage += 1"], "e2_answered")
e.narration("e2_answered", "lamp_room", [block(
    "She covers and uncovers the lantern with her sleeve: three long, one short. For a long "
    "minute, nothing. Then, out at sea, the light answers. Three long, one short.",
    "Elle couvre et découvre la lanterne avec sa manche : trois longs, un court. Pendant une longue "
    "minute, rien. Puis, au large, la lumière répond. Trois longs, un court.", at="bottom")],
    "e2_end",
    ents=[ent("lantern", "lamp_on", -330, 60, scale=6),
          ent("far_light", "light_blink", -130, -10, scale=1, opacity=0)],
    anims=[anim("entities,lantern,opacity", 0.2, "inOutSine", 0.5, 3, "yoyo"),
           anim("entities,far_light,opacity", 1, "inOutSine", 0.5, 3, "yoyo", insert="2")])
e.end("e2_end")

# ---------------------------------------------------------------- Season 1, episode 3
e = episode("3")
e.narration("e3_village", "village_morning", [block(
    "In daylight Kerrow is all white walls and blue shutters. The bakery is the only shop open, "
    "and, as far as anyone remembers, the only one there ever was.",
    "Au grand jour, Kerrow n'est que murs blancs et volets bleus. La boulangerie est la seule "
    "boutique ouverte, et, de mémoire d'habitant, la seule qu'il y ait jamais eu.")],
    "e3_info",
    ents=[ent("gull", "gull", 380, 200, scale=3)],
    anims=[anim("entities,gull,position,x", -380, "linear", 7),
           anim("entities,gull,position,y", 240, "inOutSine", 0.7, -1, "yoyo", insert="0")])
e.info("e3_info", "bakery",
       "Soizic Morvan, baker. Has risen at four every morning for fifty-two years.",
       "Soizic Morvan, boulangère. Se lève à quatre heures tous les matins depuis cinquante-deux "
       "ans.", "e3_bakery")
e.dialog("e3_bakery", "bakery", [say("Soizic",
    "So you're the one who woke the old light. Don't look so surprised. On this island, news "
    "travels faster than bread goes stale.",
    "Alors c'est toi qui as réveillé le vieux phare. Ne fais pas cette tête. Sur cette île, les "
    "nouvelles vont plus vite que le pain ne rassit.")],
    "e3_seen",
    ents=[ent("soizic", "soizic", 220, -20)],
    anims=[anim("entities,soizic,scale,y", 5.3, "outBounce", 0.4, 2, "restart")])
e.condition("e3_seen", [("signals >= 1", "e3_saw"), ("", "e3_not_saw")])
e.dialog("e3_saw", "bakery", [say("Soizic",
    "I saw your lantern last night. Three long, one short. Annick did that every night for twenty "
    "years. We all thought she had gone a little strange.",
    "J'ai vu ta lanterne cette nuit. Trois longs, un court. Annick faisait ça tous les soirs "
    "depuis vingt ans. On croyait tous qu'elle perdait un peu la tête.")],
    "e3_c5",
    ents=[ent("soizic", "soizic", 220, -20)])
e.dialog("e3_not_saw", "bakery", [say("Soizic",
    "Strange night, though. I could have sworn there was a light out past the reef. There hasn't "
    "been one there since Fañch.",
    "Drôle de nuit, pourtant. J'aurais juré voir une lumière au-delà du récif. Il n'y en a plus "
    "eu depuis Fañch.")],
    "e3_c5",
    ents=[ent("soizic", "soizic", 220, -20)])
e.choice("e3_c5", [
    ("Ask about Fañch", "Demander qui était Fañch", "e3_fanch"),
    ("Ask about the torn page", "Parler de la page arrachée", "e3_page"),
    ("Buy a loaf and say nothing", "Acheter un pain sans rien dire", "e3_quiet")])
e.dialog("e3_fanch", "bakery", [say("Soizic",
    "Fañch went out to the reef one February night in 2004 and never came back. They found his "
    "boat empty. The lamp went dark that same night, and nobody had the heart to light it again.",
    "Fañch est parti vers le récif une nuit de février 2004 et n'est jamais revenu. On a retrouvé "
    "son bateau vide. Le phare s'est éteint la même nuit, et personne n'a eu le cœur de le "
    "rallumer.")],
    "e3_tide",
    ents=[ent("soizic", "soizic", 220, -20)],
    anims=[anim("entities,soizic,rotation,z", -6, "inOutQuad", 1.5, 2, "yoyo")])
e.dialog("e3_page", "bakery", [say("Soizic",
    "A torn page? Then Annick tore it. She had the patience of a saint and the secrets of a cat. "
    "Ask the sea, not me.",
    "Une page arrachée ? Alors c'est Annick. Elle avait la patience d'une sainte et les secrets "
    "d'un chat. Demande à la mer, pas à moi.")],
    "e3_tide",
    ents=[ent("soizic", "soizic", 220, -20)])
e.narration("e3_quiet", "bakery", [caption(
    "Maëlle buys a loaf still too hot to hold. Soizic wraps it without a word, but her eyes keep "
    "drifting to the window, and to the sea beyond it.",
    "Maëlle achète un pain encore trop chaud pour être tenu. Soizic l'emballe sans un mot, mais "
    "son regard glisse sans cesse vers la fenêtre, et vers la mer au-delà.")],
    "e3_tide")
e.condition("e3_tide", [("trust_yannick == true", "e3_with_yannick"), (None, "e3_alone")])
e.dialog("e3_with_yannick", "village_morning", [say("Yannick",
    "Spring tide on Saturday. The causeway to Enez Du will be dry for two hours. I'll walk it "
    "with you.",
    "Grande marée samedi. La chaussée vers Enez Du sera à sec pendant deux heures. Je t'y "
    "accompagne.")],
    "e3_found",
    ents=[ent("yannick", "yannick", -230, -20), ent("maelle", "maelle", 230, -20)])
e.narration("e3_alone", "bakery", [block(
    "Soizic taps the tide table pinned beside the till. “Saturday, the causeway to Enez Du will "
    "be dry for two hours. Go alone if you must. But go.”",
    "Soizic tapote l'horaire des marées punaisé près de la caisse. « Samedi, la chaussée vers "
    "Enez Du sera à sec pendant deux heures. Vas-y seule s'il le faut. Mais vas-y. »",
    at="bottom")],
    "e3_found",
    ents=[ent("soizic", "soizic", 220, 40)])
e.link("achievement", "e3_found", "e3_end")
e.end("e3_end")

# ---------------------------------------------------------------- Season 2, episode 4
e = episode("4")
e.narration("e4_tide", "low_tide", [block(
    "On Saturday the sea draws back further than Maëlle thought it could. A road of wet stones and "
    "seaweed appears where yesterday there were waves.",
    "Samedi, la mer se retire plus loin que Maëlle ne l'aurait cru possible. Une route de pierres "
    "mouillées et d'algues apparaît là où, hier, il y avait des vagues.")],
    "e4_info",
    anims=[anim("background,position,y", 60, "outSine", 5),
           anim("background,position,x", -30, "inOutSine", 5, insert="0")])
e.info("e4_info", "low_tide",
       "Spring tide. Low water at 11:42. The causeway to Enez Du stays dry for about two hours.",
       "Grande marée. Basse mer à 11 h 42. La chaussée vers Enez Du reste à sec environ deux "
       "heures.", "e4_who")
e.condition("e4_who", [("trust_yannick == true", "e4_yannick"), (None, "e4_solo")])
e.dialog("e4_yannick", "low_tide", [say("Yannick",
    "Two hours, and not a minute more. When the water comes back, it comes back faster than you "
    "can run.",
    "Deux heures, et pas une minute de plus. Quand l'eau revient, elle revient plus vite que tu ne "
    "cours.")],
    "e4_c6",
    ents=[ent("yannick", "yannick", -240, -40), ent("maelle", "maelle", 240, -40)])
e.narration("e4_solo", "low_tide", [block(
    "She walks alone, her boots sinking into the sand. Every so often she looks back at the "
    "lighthouse, to be sure it is still there.",
    "Elle marche seule, les bottes s'enfonçant dans le sable. De temps en temps, elle se retourne "
    "vers le phare, pour être sûre qu'il est toujours là.", at="bottom")],
    "e4_c6",
    ents=[ent("maelle", "maelle", 0, -60)],
    anims=[anim("entities,maelle,rotation,y", 180, "inOutQuad", 0.6, 4, "yoyo")])
e.choice("e4_c6", [
    ("Follow the causeway", "Suivre la chaussée", "e4_path"),
    ("Cut across the rocks", "Couper par les rochers", "e4_rocks")])
e.variable("e4_rocks", ["courage += 1"], "e4_rocks_text")
e.narration("e4_rocks_text", "low_tide", [block(
    "The rocks are faster and much less kind. She slips twice, laughs once, and reaches Enez Du "
    "with wet knees and a fierce, unfamiliar pride.",
    "Les rochers sont plus rapides et beaucoup moins tendres. Elle glisse deux fois, rit une fois, "
    "et atteint Enez Du les genoux trempés, pleine d'une fierté farouche et nouvelle.")],
    "e4_find",
    ents=[ent("maelle", "maelle", -200, -80)],
    anims=[anim("entities,maelle,rotation,z", 15, "inOutElastic", 0.8, 2, "yoyo"),
           anim("entities,maelle,position,x", 200, "outQuart", 2.5, insert="0")])
e.narration("e4_path", "low_tide", [caption(
    "The causeway winds between pools that hold the sky. Crabs scatter ahead of her like "
    "punctuation.",
    "La chaussée serpente entre des flaques qui retiennent le ciel. Les crabes s'éparpillent "
    "devant elle comme des signes de ponctuation.")],
    "e4_find")
e.condition("e4_find", [("keepsake == compass", "e4_by_compass"),
                        ("keepsake == logbook", "e4_by_logbook"), (None, "e4_by_lantern")])
e.narration("e4_by_compass", "low_tide", [block(
    "The compass needle swings towards a black gap in the cliff: a sea cave, its mouth just clear "
    "of the water.",
    "L'aiguille de la boussole se tourne vers une fente noire dans la falaise : une grotte marine, "
    "dont l'entrée vient tout juste de sortir de l'eau.", at="bottom")],
    "e4_cave",
    ents=[ent("compass", "compass", 0, 60, scale=6)],
    anims=[anim("entities,compass,rotation,z", -60, "outBack", 1.2)])
e.narration("e4_by_logbook", "low_tide", [block(
    "In the margin of Annick's logbook, beside every spring tide, the same small drawing: a cliff "
    "with a dark mouth in it. A cave.",
    "Dans la marge du carnet d'Annick, à côté de chaque grande marée, le même petit dessin : une "
    "falaise percée d'une bouche sombre. Une grotte.", bubble="note", at="bottom")],
    "e4_cave")
e.narration("e4_by_lantern", "low_tide", [block(
    "The storm lantern finds a mouth in the cliff that she would never have noticed: a sea cave, "
    "its floor still glistening.",
    "La lanterne tempête révèle dans la falaise une ouverture qu'elle n'aurait jamais remarquée : "
    "une grotte marine, au sol encore luisant.", at="bottom")],
    "e4_cave",
    ents=[ent("lantern", "lamp_on", 0, 60, scale=5)])
e.narration("e4_cave", "sea_cave", [block(
    "Inside, on a shelf of rock above the tideline: an old lamp rigged to a clockwork timer, and a "
    "tin box sealed with wax.",
    "À l'intérieur, sur une corniche au-dessus de la laisse de mer : une vieille lampe reliée à "
    "une minuterie à ressort, et une boîte en fer scellée à la cire.")],
    "e4_c7",
    ents=[ent("old_lamp", "lamp_off", 40, -20, scale=4)],
    anims=[anim("entities,old_lamp,image", "lamp_on", time=0, insert="1"),
           anim("entities,old_lamp,scale,x", 4.4, "inOutSine", 0.5, -1, "yoyo", insert="1"),
           anim("entities,old_lamp,scale,y", 4.4, "inOutSine", 0.5, -1, "yoyo", insert="1")])
e.choice("e4_c7", [
    ("Open the tin box now", "Ouvrir la boîte tout de suite", "e4_open"),
    ("Take it home unopened", "L'emporter sans l'ouvrir", "e4_home"),
    ("Leave everything as it was", "Tout laisser en place", "e4_leave")])
e.narration("e4_open", "sea_cave", [block(
    "Letters. Dozens of them, in two hands she knows by now. The last one is dated a month ago: "
    "“Still here, Annick. Still answering. F.”",
    "Des lettres. Des dizaines, de deux écritures qu'elle connaît maintenant. La dernière date "
    "d'il y a un mois : « Toujours là, Annick. Je réponds toujours. F. »", bubble="note")],
    "e4_water",
    ents=[ent("letter_a", "letter", -200, -120, scale=0), ent("letter_b", "letter", 0, -80, scale=0),
          ent("letter_c", "letter", 200, -120, scale=0)],
    anims=[anim("entities,letter_a,scale,x", 4, "outBack", 0.5),
           anim("entities,letter_a,scale,y", 4, "outBack", 0.5, insert="0"),
           anim("entities,letter_b,scale,x", 4, "outBack", 0.5, insert="0.3"),
           anim("entities,letter_b,scale,y", 4, "outBack", 0.5, insert="0.3"),
           anim("entities,letter_c,scale,x", 4, "outBack", 0.5, insert="0.6"),
           anim("entities,letter_c,scale,y", 4, "outBack", 0.5, insert="0.6")])
e.narration("e4_home", "sea_cave", [caption(
    "She wraps the box in her scarf. Whatever it holds has waited this long; it can wait one more "
    "night.",
    "Elle enveloppe la boîte dans son écharpe. Ce qu'elle contient a attendu jusqu'ici ; cela "
    "peut attendre une nuit de plus.")],
    "e4_water")
e.variable("e4_leave", ["courage -= 1"], "e4_leave_text")
e.narration("e4_leave_text", "sea_cave", [caption(
    "She leaves the lamp and the box as they are. Some things are not hers to move. Not yet.",
    "Elle laisse la lampe et la boîte telles quelles. Certaines choses ne sont pas à elle. Pas "
    "encore.")],
    "e4_water")
e.narration("e4_water", "low_tide", [block(
    "Behind her the sea is already whispering back over the stones. She runs, and reaches Kerrow "
    "with the water at her ankles.",
    "Derrière elle, la mer revient déjà en chuchotant sur les pierres. Elle court, et atteint "
    "Kerrow avec l'eau aux chevilles.", at="bottom")],
    "e4_end",
    ents=[ent("maelle", "maelle", -400, -60)],
    anims=[anim("entities,maelle,position,x", 400, "inQuad", 2.2),
           anim("background,position,y", -40, "inOutSine", 2.2, insert="0")])
e.end("e4_end")

# ---------------------------------------------------------------- Season 2, episode 5
e = episode("5")
e.narration("e5_night", "lamp_room", [block(
    "That night Maëlle climbs the hundred and twelve steps with oil, new wicks and a head full of "
    "letters.",
    "Ce soir-là, Maëlle gravit les cent douze marches avec de l'huile, des mèches neuves et la tête "
    "pleine de lettres.")],
    "e5_help")
e.condition("e5_help", [("trust_yannick == true", "e5_with_yannick"), (None, "e5_alone")])
e.dialog("e5_with_yannick", "lamp_room", [say("Yannick",
    "Fañch showed me how the lens turns, back when I was a boy. Hold this. No, the other way. "
    "There.",
    "Fañch m'a montré comment tourne la lentille, quand j'étais gamin. Tiens ça. Non, dans "
    "l'autre sens. Voilà.")],
    "e5_lit",
    ents=[ent("yannick", "yannick", -300, -40)])
e.narration("e5_alone", "lamp_room", [block(
    "It takes her half the night, the manual open on the floor and her hands black to the wrists. "
    "She does it alone, and she does it.",
    "Il lui faut la moitié de la nuit, le manuel ouvert par terre et les mains noires jusqu'aux "
    "poignets. Elle le fait seule, et elle y arrive.", at="bottom")],
    "e5_lit",
    ents=[ent("maelle", "maelle", -300, 0)])
e.narration("e5_lit", "lamp_room", [block(
    "At two in the morning the great lens catches fire. After twenty years, the Kerrow light "
    "sweeps the sea again.",
    "À deux heures du matin, la grande lentille s'embrase. Après vingt ans, le feu de Kerrow "
    "balaie de nouveau la mer.", at="bottom")],
    "e5_c8",
    ents=[ent("beam", "beam", 175, 0, scale=4, opacity=0)],
    anims=[anim("background,image", "lamp_room_lit", time=0),
           anim("entities,beam,opacity", 1, "inQuad", 0.6),
           anim("entities,beam,rotation,z", 360, "inOutSine", 3, -1, "restart")])
e.choice("e5_c8", [
    ("Three long, one short: Annick's signal", "Trois longs, un court : le signal d'Annick",
     "e5_code"),
    ("Flash “Come home”", "Envoyer « Reviens »", "e5_home"),
    ("Flash “I am here”", "Envoyer « Je suis là »", "e5_here"),
    ("Send nothing. Just let it burn", "Ne rien envoyer. Le laisser brûler", "e5_wait")],
    night=True)
e.variable("e5_code", ["signals += 2"], "e5_wait")
e.variable("e5_home", ["signals += 1"], "e5_wait")
e.variable("e5_here", ["signals += 1", "courage += 1"], "e5_wait")
e.condition("e5_wait", [("signals >= 2", "e5_boat"), ("courage >= 2", "e5_boat"),
                        (None, "e5_no_boat")])
e.narration("e5_no_boat", "dawn_sea", [block(
    "Dawn comes with no boat and no answer. Maëlle keeps the lamp burning anyway. On the third "
    "night, at last, a lantern blinks beyond the reef.",
    "L'aube vient sans bateau et sans réponse. Maëlle garde le feu allumé malgré tout. La "
    "troisième nuit, enfin, une lanterne clignote au-delà du récif.")],
    "e5_boat")
e.narration("e5_boat", "dawn_sea", [block(
    "At dawn a small boat rounds the reef, a lantern still burning at its bow. The old man at the "
    "oars frowns at the sea exactly the way Annick did.",
    "À l'aube, un petit bateau contourne le récif, une lanterne encore allumée à la proue. Le "
    "vieil homme aux avirons fronce les sourcils devant la mer exactement comme Annick.")],
    "e5_fanch",
    ents=[ent("boat", "boat", 520, -150, scale=4)],
    anims=[anim("entities,boat,position,x", 60, "outSine", 4),
           anim("entities,boat,rotation,z", 4, "inOutSine", 1, -1, "yoyo", insert="0")])
e.dialog("e5_fanch", "dawn_sea", [say("Fañch",
    "Every night for twenty years I lit my lamp and she lit hers. When hers stopped, I thought the "
    "sea had taken the last of us. Then, one night: three long, one short.",
    "Chaque nuit pendant vingt ans, j'ai allumé ma lampe et elle la sienne. Quand la sienne s'est "
    "arrêtée, j'ai cru que la mer avait pris le dernier d'entre nous. Et puis, une nuit : trois "
    "longs, un court.")],
    "e5_welcome",
    ents=[ent("fanch", "keeper", 200, -20, opacity=0)],
    anims=[anim("entities,fanch,opacity", 1, "inOutSine", 2)])
e.condition("e5_welcome", [("trust_yannick == true", "e5_yannick_ashore"), (None, "e5_ending")])
e.dialog("e5_yannick_ashore", "dawn_sea", [say("Yannick",
    "Fañch Le Gall, you old fool. Come ashore. Soizic has kept your bread warm since 2004.",
    "Fañch Le Gall, vieille tête de mule. Descends à terre. Soizic te garde ton pain au chaud "
    "depuis 2004.")],
    "e5_ending",
    ents=[ent("yannick", "yannick", -220, -20), ent("fanch", "keeper", 220, -20)])
e.narration("e5_ending", "dawn_sea", [caption(
    "The Kerrow light burns every night now. And some nights, far past the reef, a smaller light "
    "still answers it, three long, one short, just to be sure.",
    "Le feu de Kerrow brûle toutes les nuits désormais. Et certaines nuits, loin au-delà du récif, "
    "une lumière plus petite lui répond encore, trois longs, un court, juste pour être sûre.")],
    "e5_end",
    ents=[ent("beam", "beam", -90, 110, scale=3)],
    anims=[anim("entities,beam,rotation,z", -360, "inOutQuart", 4, -1, "restart")])
e.end("e5_end")

# ---------------------------------------------------------------- Season 2, episode 6 (testing)
e = episode("6")
e.narration("e6_letters", "bakery", [block(
    "Fañch sleeps in the keeper's room now. In the mornings he reads Annick's letters aloud at the "
    "bakery, and Soizic pretends she is not crying into the dough.",
    "Fañch dort dans la chambre du gardien, maintenant. Le matin, il lit à voix haute les lettres "
    "d'Annick à la boulangerie, et Soizic fait semblant de ne pas pleurer dans la pâte.")],
    "e6_info",
    ents=[ent("fanch", "keeper", -220, -20), ent("soizic", "soizic", 220, -20)])
e.info("e6_info", "bakery",
       "This epilogue is still being written. Thank you for reading it early.",
       "Cet épilogue est encore en cours d'écriture. Merci de le lire en avant-première.",
       "e6_end")
e.end("e6_end")


def main():
    for eid, episode_ in EPISODES.items():
        folder = os.path.join(SCRIPTS, eid)
        os.makedirs(folder, exist_ok=True)
        for lang in LANGS:
            with open(os.path.join(folder, lang + ".xml"), "w", encoding="utf-8") as f:
                f.write(episode_.xml(lang))


if __name__ == "__main__":
    main()
