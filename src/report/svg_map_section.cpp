// SPDX-License-Identifier: MIT
// The map's section of the report: the map, the choice of the quantity that colours it, and
// the script that recolours it from the colour indices each colour bar carries.
#include <cmath>

#include "html_escape.h"
#include "svg_map.h"
#include "svg_scale.h"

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
p.setAttribute('stroke',ch==='.'?grey:pal[j-1]);p.setAttribute('vector-effect','non-scaling-stroke');p.setAttribute('d',d[ch].join(''));g.appendChild(p);}
g.setAttribute('data-layer',k);
for(var b=0;b<bars.length;b++)bars[b].setAttribute('display',b===k?'inline':'none');
for(var n=0;n<notes.length;n++)notes[n].hidden=n!==k;};
if(sel&&bars.length){sel.addEventListener('change',function(){show(+sel.value);});document.getElementById('map-choice').hidden=false;
var m=/(?:^#|&)map=(\d+)/.exec(location.hash);if(m&&+m[1]<bars.length){sel.value=m[1];sel.dispatchEvent(new Event('change'));}}
f.setAttribute('data-map-script','ok');}catch(e){f.setAttribute('data-map-script','error: '+e);}})();
</script>)";

// Pan, zoom and a click's point. The view is <g class="zoom">'s transform: user = t + k * map.
// The scale bar follows the zoom by the rule the page was written with. data-view-script says
// whether the script ran through.
const char *view_script = R"(<script>
(function(){var f=document.getElementById('map');if(!f)return;try{
var svg=f.querySelector('svg.map'),z=svg.querySelector('g.zoom'),halo=svg.querySelector('path.picked');
var num=function(a){return svg.getAttribute(a).split(' ').map(Number);};
var xs=num('data-x'),ys=num('data-y'),fr=num('data-frame'),most=+f.getAttribute('data-max-zoom');
var infos=JSON.parse(document.getElementById('map-points').textContent),out=document.getElementById('map-info');
var sb=svg.querySelector('g.scalebar'),ppm=+sb.getAttribute('data-px')/+sb.getAttribute('data-m');
var sx=fr[0]+16,sy=fr[3]-16,k=1,tx=0,ty=0;
var bar=function(){var p=ppm*k,room=(fr[2]-fr[0])/4/p,len=Math.pow(10,Math.floor(Math.log10(room)));
if(len*5<=room)len*=5;else if(len*2<=room)len*=2;var w=len*p;
sb.setAttribute('data-m',len);sb.setAttribute('data-px',w);
sb.querySelector('path').setAttribute('d','M'+sx+' '+(sy-6)+'V'+sy+'h'+w+'V'+(sy-6));
var t=sb.querySelector('text');t.setAttribute('x',sx+w/2);t.textContent=len>=1000?(len/1000)+' km':len+' m';};
var apply=function(){z.setAttribute('transform','translate('+tx+' '+ty+') scale('+k+')');svg.setAttribute('data-k',k);bar();};
var zoom=function(by,ux,uy){var nk=Math.min(most,Math.max(1,k*by));tx=ux-(ux-tx)*nk/k;ty=uy-(uy-ty)*nk/k;k=nk;if(k===1)tx=ty=0;apply();};
var user=function(ev){var p=svg.createSVGPoint();p.x=ev.clientX;p.y=ev.clientY;return p.matrixTransform(svg.getScreenCTM().inverse());};
var mid=function(){return[(fr[0]+fr[2])/2,(fr[1]+fr[3])/2];};
svg.addEventListener('wheel',function(ev){ev.preventDefault();var u=user(ev);zoom(Math.pow(2,-ev.deltaY/200),u.x,u.y);},{passive:false});
var down=null,moved=false;
svg.addEventListener('pointerdown',function(ev){down=user(ev);moved=false;try{svg.setPointerCapture(ev.pointerId);}catch(x){}});
svg.addEventListener('pointermove',function(ev){if(!down)return;var u=user(ev),dx=u.x-down.x,dy=u.y-down.y;
if(!moved&&dx*dx+dy*dy<9)return;moved=true;tx+=dx;ty+=dy;down=u;apply();});
var up=function(){down=null;};svg.addEventListener('pointerup',up);svg.addEventListener('pointercancel',up);
svg.addEventListener('click',function(ev){if(moved){moved=false;return;}var u=user(ev),mx=(u.x-tx)/k,my=(u.y-ty)/k,best=-1,bd=64;
if(u.x>=fr[0]&&u.x<=fr[2]&&u.y>=fr[1]&&u.y<=fr[3])for(var i=0;i<xs.length;i++){var dx=(xs[i]-mx)*k,dy=(ys[i]-my)*k,d=dx*dx+dy*dy;if(d<bd){bd=d;best=i;}}
if(best<0){out.textContent='No reading within a few pixels of the click.';out.setAttribute('data-point','');halo.setAttribute('display','none');return;}
out.textContent=infos[best];out.setAttribute('data-point',best);halo.setAttribute('d','M'+xs[best]+' '+ys[best]+'h0');halo.setAttribute('display','inline');});
var bs=f.querySelectorAll('button[data-zoom]');for(var b=0;b<bs.length;b++)bs[b].addEventListener('click',function(){var w=this.getAttribute('data-zoom'),c=mid();
if(w==='in')zoom(2,c[0],c[1]);else if(w==='out')zoom(0.5,c[0],c[1]);else{k=1;tx=ty=0;apply();}});
document.getElementById('map-tools').hidden=false;svg.style.touchAction='none';
f.setAttribute('data-view-script','ok');}catch(e){f.setAttribute('data-view-script','error: '+e);}})();
</script>)";

// One takes the singular; zero and the rest take the plural.
std::string count_text(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

// Builds the section in the order its scripts depend on: the figure with the map, the notes per
// layer, the JSON of point infos, then the two scripts. The scripts find their elements by id,
// class and data attribute, so a name changed here must change in the script text too. With no
// points it returns a short note and no script at all.
std::string map_section(const std::vector<map_point> &points, const std::vector<map_layer> &layers,
                        bool geotagged, const map_track &track) {
    std::string out = "<section id=positions><h2>Map of the positions</h2>\n";
    // geotagged matters only when there are no points: it tells a folder whose readings all missed
    // the tracks from one that was never placed.
    if (points.empty() && geotagged)
        return out + "<p id=no-position>The folder is geotagged, but no reading lies on its "
                     "tracks: readings.csv's position column says why for each.</p></section>\n";
    if (points.empty())
        return out + "<p id=not-geotagged>Not geotagged: run <code>vexmo geotag DIR "
                     "TRACK.gpx</code> to place the readings.</p></section>\n";
    size_t placed = 0;
    std::string infos;
    // Must keep the order and the filter of svg_map's drawn list, because the click handler uses a
    // drawn point's index to look up its info. With three points and the second invalid, the JSON
    // holds two strings, and index 1 is the third point.
    for (const auto &p : points)
        if (map_position_valid(p.lat, p.lon)) {
            // The comma depends on how many were placed, not on the loop position, so a skipped
            // first point leaves no leading comma, which would make JSON.parse throw.
            infos += (placed ? ",\n" : "") + json_string(p.info);
            ++placed;
        }
    // The view script reads its upper zoom limit from this attribute, so the constant that also
    // sets the track's detail is not repeated in the script text.
    out += "<figure id=map class=map data-max-zoom=" + svg_num(max_map_zoom) + ">";
    out += "<figcaption>" + count_text(placed, "reading", "readings") +
           " placed by their positions (a local equirectangular projection, north up, the same "
           "scale both ways; nothing is loaded from elsewhere, so there is no background map)";
    // Points left out are counted in the caption, so the number placed and the number skipped add
    // up to all the points given.
    if (placed < points.size())
        out += "; <span class=warn>" +
               count_text(points.size() - placed, "position is", "positions are") +
               " not a valid latitude and longitude and not drawn</span>";
    out += ".";
    if (!track.empty())
        out += " The red line is the GPS track the readings were placed on.";
    // The label starts hidden and the script reveals it once its change handler is attached, so a
    // page without script shows no dead control. With no layers there is no select, and the script
    // skips that part.
    if (!layers.empty()) {
        out += " <label hidden id=map-choice>Colour by <select id=map-layer>";
        // Each option's value is the layer's index. The script uses it to pick among the colour
        // bars, which svg_map writes in the same order, and "#map=K" in the address goes by the
        // same number.
        for (size_t k = 0; k < layers.size(); ++k)
            out += "<option value=" + std::to_string(k) + (k ? "" : " selected") + ">" +
                   html_escape(layers[k].name) + "</option>";
        out += "</select></label>";
    }
    // The buttons and their hint are likewise hidden until the view script has attached its
    // handlers. The empty paragraph after the map is filled on a click, with the point's info or a
    // message that none is near; aria-live has a screen reader announce the change.
    out += "</figcaption><p id=map-tools class=map-tools hidden><button type=button "
           "data-zoom=in title=\"Zoom in\">+</button><button type=button data-zoom=out "
           "title=\"Zoom out\">−</button><button type=button data-zoom=reset>Whole map</button> "
           "Drag to move, turn the wheel to zoom, click a point for its reading.</p>" +
           svg_map(points, layers, track) + "<p id=map-info class=map-info aria-live=polite></p>";
    // One note per layer, in layer order, with the first visible: the script shows the note whose
    // position equals the chosen index, so a layer without a note would shift the rest.
    for (size_t k = 0; k < layers.size(); ++k) {
        size_t with = 0;
        // The size is tested first because a point may carry fewer values than there are layers; a
        // missing value then counts as none. Each true adds one to the count.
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
    // Has to come before the scripts: they run as soon as the parser reaches them, and the view
    // script parses this element straight away. Its type keeps the browser from running it as
    // code.
    out += "<script type=\"application/json\" id=map-points>[" + infos + "]</script>";
    // Each script catches its own errors and records them on the figure, so a failure in
    // recolouring leaves pan, zoom and clicks working, and the other way round.
    return out + map_script + "\n" + view_script + "\n</section>\n";
}

} // namespace vexmo
