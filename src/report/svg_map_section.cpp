// SPDX-License-Identifier: MIT
// The map's section of the report: the map, the choice of the quantity that colours it, and
// the script that recolours it from the colour indices each colour bar carries.
#include <cmath>

#include "html_escape.h"
#include "svg_map.h"

namespace vexmo {

namespace {

// "#map=K" in the address picks layer K, as the select does; data-map-script says whether the
// script ran through.
const char *map_script = R"(<script>
(function(){var f=document.getElementById('map');if(!f)return;try{
var svg=f.querySelector('svg.map'),sel=document.getElementById('map-layer'),g=svg.querySelector('g.pts');
var xs=svg.getAttribute('data-x').split(' '),ys=svg.getAttribute('data-y').split(' ');
var pal=svg.getAttribute('data-palette').split(' '),grey=svg.getAttribute('data-grey');
var bars=svg.querySelectorAll('g.cbar'),notes=f.querySelectorAll('.map-note'),keys='.0123456789abcdefghijklmnopqrstuv';
var show=function(k){var c=bars[k].getAttribute('data-c'),d={};
for(var i=0;i<c.length;i++){var ch=c.charAt(i);(d[ch]=d[ch]||[]).push('M'+xs[i]+' '+ys[i]+'h0');}
g.textContent='';
for(var j=0;j<keys.length;j++){var ch=keys.charAt(j);if(!d[ch])continue;
var p=document.createElementNS('http://www.w3.org/2000/svg','path');p.setAttribute('data-class',ch);
p.setAttribute('stroke',ch==='.'?grey:pal[j-1]);p.setAttribute('d',d[ch].join(''));g.appendChild(p);}
g.setAttribute('data-layer',k);
for(var b=0;b<bars.length;b++)bars[b].setAttribute('display',b===k?'inline':'none');
for(var n=0;n<notes.length;n++)notes[n].hidden=n!==k;};
if(sel&&bars.length){sel.addEventListener('change',function(){show(+sel.value);});document.getElementById('map-choice').hidden=false;
var m=/(?:^#|&)map=(\d+)/.exec(location.hash);if(m&&+m[1]<bars.length){sel.value=m[1];sel.dispatchEvent(new Event('change'));}}
f.setAttribute('data-map-script','ok');}catch(e){f.setAttribute('data-map-script','error: '+e);}})();
</script>)";

std::string count_text(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string map_section(const std::vector<map_point> &points, const std::vector<map_layer> &layers,
                        bool geotagged) {
    std::string out = "<section id=positions><h2>Map of the positions</h2>\n";
    if (points.empty() && geotagged)
        return out + "<p id=no-position>The folder is geotagged, but no reading lies on its "
                     "tracks: readings.csv's position column says why for each.</p></section>\n";
    if (points.empty())
        return out + "<p id=not-geotagged>Not geotagged: run <code>vexmo geotag DIR "
                     "TRACK.gpx</code> to place the readings.</p></section>\n";
    size_t placed = 0;
    for (const auto &p : points)
        placed += std::isfinite(p.lat) && std::isfinite(p.lon) && std::fabs(p.lat) <= 90 &&
                  std::fabs(p.lon) <= 180;
    out += "<figure id=map class=map>";
    out += "<figcaption>" + count_text(placed, "reading", "readings") +
           " placed by their positions (a local equirectangular projection, north up, the same "
           "scale both ways; nothing is loaded from elsewhere, so there is no background map)";
    if (placed < points.size())
        out += "; <span class=warn>" +
               count_text(points.size() - placed, "position is", "positions are") +
               " not a valid latitude and longitude and not drawn</span>";
    out += ".";
    if (!layers.empty()) {
        out += " <label hidden id=map-choice>Colour by <select id=map-layer>";
        for (size_t k = 0; k < layers.size(); ++k)
            out += "<option value=" + std::to_string(k) + (k ? "" : " selected") + ">" +
                   html_escape(layers[k].name) + "</option>";
        out += "</select></label>";
    }
    out += "</figcaption>" + svg_map(points, layers);
    for (size_t k = 0; k < layers.size(); ++k) {
        size_t with = 0;
        for (const auto &p : points)
            with += k < p.values.size() && std::isfinite(p.values[k]);
        out += "<p class=map-note data-layer=" + std::to_string(k) + (k ? " hidden" : "") +
               ">Coloured by " + html_escape(layers[k].name) + ": " +
               count_text(with, "reading has", "readings have") +
               " a finite value; grey points have none in this quantity (or one a log scale "
               "cannot show).</p>";
    }
    out += "<noscript><p class=note>Without the page's script the map stays coloured by the "
           "first quantity.</p></noscript></figure>\n";
    return out + map_script + "\n</section>\n";
}

} // namespace vexmo
