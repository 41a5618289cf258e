// SPDX-License-Identifier: MIT
// A script a test appends to a report page: once the page's own scripts have run, it clicks,
// wheels, drags and presses the zoom buttons on the map as a user would (events at the screen
// positions of the map's points, on the element found there) and leaves what the page showed
// in data-t-* attributes of <body>, which Chromium's --dump-dom then serializes.
#ifndef E2E_MAP_CLICKS_H
#define E2E_MAP_CLICKS_H

#include <string>

#include "chromium_run.h"
#include "svg_read.h"

namespace e2e {

// p and q: indices of two drawn points near each other (q stays in view when the map is zoomed
// twice about p).
inline std::string map_click_script(size_t p, size_t q) {
    return R"(<script>
window.addEventListener('load',function(){var B=document.body,put=function(n,v){B.setAttribute('data-t-'+n,String(v));};
try{var P=)" +
           std::to_string(p) + ",Q=" + std::to_string(q) + R"(;
var f=document.getElementById('map'),svg=f.querySelector('svg.map'),z=svg.querySelector('g.zoom'),info=document.getElementById('map-info');
f.scrollIntoView();
var xs=svg.getAttribute('data-x').split(' ').map(Number),ys=svg.getAttribute('data-y').split(' ').map(Number);
var on=function(m,x,y){var p=svg.createSVGPoint();p.x=x;p.y=y;return p.matrixTransform(m.getScreenCTM());};
var at=function(i){return on(z,xs[i],ys[i]);};
var fire=function(type,c,extra){var o={clientX:c.x,clientY:c.y,bubbles:true,cancelable:true,pointerId:1,button:0};
for(var k in extra)o[k]=extra[k];var t=document.elementFromPoint(c.x,c.y)||svg;
var E=type==='wheel'?WheelEvent:type.indexOf('pointer')===0?PointerEvent:MouseEvent;t.dispatchEvent(new E(type,o));};
var click=function(c){fire('pointerdown',c);fire('pointerup',c);fire('click',c);};
var sb=svg.querySelector('g.scalebar'),ratio=function(){return +sb.getAttribute('data-px')/+sb.getAttribute('data-m');};
put('ratio0',ratio());
click(at(P));put('info-p',info.textContent);put('point-p',info.getAttribute('data-point'));
var before=at(P);fire('wheel',before,{deltaY:-200});put('k-wheel',svg.getAttribute('data-k'));
var after=at(P);put('moved-by-zoom',Math.hypot(after.x-before.x,after.y-before.y));put('ratio1',ratio());
click(at(Q));put('info-q',info.textContent);put('point-q',info.getAttribute('data-point'));
var a=at(Q),to={x:a.x+40,y:a.y+25};fire('pointerdown',a);fire('pointermove',{x:a.x+20,y:a.y+12});fire('pointermove',to);
fire('pointerup',to);fire('click',to);var b=at(Q);
put('drag',(b.x-a.x).toFixed(0)+' '+(b.y-a.y).toFixed(0));put('point-after-drag',info.getAttribute('data-point'));
var btn=function(w){f.querySelector('button[data-zoom='+w+']').click();put('k-'+w,svg.getAttribute('data-k'));};
btn('in');btn('out');btn('reset');
click(on(svg,12,12));put('point-far',info.getAttribute('data-point'));
put('done','ok');}catch(e){put('done','error: '+e);}});
</script>)";
}

// The report page with the script before </body>.
inline std::string with_map_clicks(const std::string &page, size_t p, size_t q) {
    std::string out = page;
    const size_t end = out.rfind("</body>");
    out.insert(end == std::string::npos ? out.size() : end, map_click_script(p, q));
    return out;
}

// What in page could make the browser fetch something: an address other than the SVG
// namespace's name (which names, and is never fetched), a src attribute, a <link>, a CSS url()
// outside the page, an @import. Empty for a page that stands alone.
inline std::string external_references(const std::string &page) {
    std::string out;
    const std::string svg_ns = "http://www.w3.org/2000/svg";
    for (size_t at = page.find("://"); at != std::string::npos; at = page.find("://", at + 1)) {
        const size_t from = at >= 4 ? at - 4 : 0;
        if (page.compare(from, svg_ns.size(), svg_ns) != 0)
            out += page.substr(from, 40) + "\n";
    }
    for (const char *bad : {" src=", "<link", "@import", "url(h", "url('", "url(\"", "url(/"})
        for (size_t at = page.find(bad); at != std::string::npos; at = page.find(bad, at + 1))
            out += page.substr(at, 40) + "\n";
    return out;
}

// What the script left, by name ("info-p"); its done attribute is "ok" when it ran through.
inline std::string map_click_result(const std::string &dom, const std::string &name) {
    return svg_read::attr(dom_body_tag(dom), "data-t-" + name);
}

} // namespace e2e

#endif
