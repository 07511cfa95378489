// The test figures' messages, as German/English pairs where the program
// shows them in its language.
#pragma once

#include <string_view>

namespace vantor::corvel::figures {

// One message in both languages. Views on string literals keep the constants constexpr with static
// storage.
struct TextPair {
  std::string_view german;
  std::string_view english;
};

inline constexpr TextPair kInvalidValue{"Ungültiger Wert !", "Invalid value !"};
// The \n splits the message into two lines.
inline constexpr TextPair kNoHomingYet{
    "Es wurde noch keine Referenzfahrt durchgeführt !\nFühren Sie zuerst eine Referenzfahrt durch",
    "No homing executed\nFirst execute a homing of the axes"};
inline constexpr TextPair kBadFigureVelocity{"Fehlerhafte Eingabe der Geschwindigkeit für Kreis fahren !",
                                             "False input of velocity for drive circle !"};
// Index 0 is the absolute caption and index 1 the relative one. In Qt texts, & marks the mnemonic
// letter that follows it.
inline constexpr TextPair kCircleCaptions[2] = {{"&Mittelpunkt Kreis Absolut", "&Circle Centre Absolute"},
                                                {"&Mittelpunkt Kreis Relativ", "&Circle Centre Relative"}};
inline constexpr TextPair kCircleRun{"Kreis &fahren", "Circle &Run"};
inline constexpr TextPair kTriangleCorners{"&Eckpunkte Dreieck", "&Triangle Corner"};
inline constexpr TextPair kTriangleRun{"Dreieck &fahren", "Triangle &Run"};

}  // namespace vantor::corvel::figures
