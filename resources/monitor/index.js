// Polls the display's connection state once a second and shows it with its picture.
(function () {
    var last = null;
    function picture(text) {
        if (text === 'Not connected')
            return '/pictures/thumb-down.png';
        if (text.indexOf('Connected') >= 0)
            return '/pictures/thumb-up.png';
        return '/pictures/thumb.png';
    }
    function show(text) {
        if (text === last)
            return;
        last = text;
        var field = document.getElementById('status');
        var image = document.getElementById('statusPicture');
        if (field)
            field.textContent = text;
        if (image)
            image.src = picture(text);
    }
    function poll() {
        var request = new XMLHttpRequest();
        request.open('GET', '?cmd=status');
        request.timeout = 5000;
        request.onload = function () {
            if (request.status === 200)
                show(request.responseText);
            else
                show('Monitor not running?');
        };
        request.onerror = request.ontimeout = function () { show('Monitor not running?'); };
        request.send();
    }
    window.addEventListener('load', function () {
        poll();
        setInterval(poll, 1000);
    });
})();
